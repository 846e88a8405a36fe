// Reading a torrent file named by a product record: only a regular file of bounded size is read,
// and whatever the path names instead gives a refusal rather than an exception or a hang.
#include "Agent/BitTorrent/TorrentFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using Shared::BitTorrent::kMaxTorrentFileSize;
using Shared::BitTorrent::ReadTorrentFile;

TEST(TorrentFile, OnlyARegularFileOfBoundedSizeIsRead) {
    const fs::path folder = fs::temp_directory_path() / ("torrentfile-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "folder");
    std::ofstream(folder / "game.torrent", std::ios::binary)
        << std::string("d4:infod", 8) << std::string(1, '\0');
    fs::create_symlink(folder / "game.torrent", folder / "link.torrent");
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    // Sparse: the size is refused before a byte is read.
    {
        std::ofstream(folder / "huge.torrent").close();
        fs::resize_file(folder / "huge.torrent", kMaxTorrentFileSize + 1);
        std::ofstream(folder / "edge.torrent").close();
        fs::resize_file(folder / "edge.torrent", kMaxTorrentFileSize);
    }
    const struct {
        fs::path path;
        bool read;
        size_t size;
        const char* why;
    } cases[] = {
        {folder / "game.torrent", true, 9, ""},
        {folder / "link.torrent", true, 9, ""},
        {folder / "edge.torrent", true, kMaxTorrentFileSize, ""},
        {folder / "huge.torrent", false, 0, "larger than"},
        {folder / "folder", false, 0, "not a regular file"},
        {folder, false, 0, "not a regular file"},
        {folder / "pipe", false, 0, "not a regular file"},
        {"/dev/zero", false, 0, "not a regular file"},
        {folder / "missing", false, 0, "No such file"},
        {"", false, 0, "No torrent file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        std::string bytes = "old", why;
        EXPECT_EQ(ReadTorrentFile(c.path.string(), &bytes, &why), c.read) << why;
        EXPECT_EQ(bytes.size(), c.size);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    std::string bytes, why;
    ASSERT_TRUE(ReadTorrentFile((folder / "game.torrent").string(), &bytes, &why));
    EXPECT_EQ(bytes, std::string("d4:infod\0", 9));
    fs::remove_all(folder);
}

}  // namespace
