// Streaming started from a manifest, with files served by nginx on loopback.
#include "Packages/Streaming/StreamingLayer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <vector>

#include "Packages/Pakvane/Detail/StreamingSeam.h"
#include "Packages/Pakvane/FileObject.h"
#include "Packages/Streaming/DownloadStats.h"
#include "Packages/Streaming/ManifestLoad.h"
#include "Packages/Streaming/PathId.h"
#include "Packages/Streaming/testdata/StreamedSource.h"
#include "Packages/URL/DownloadURL.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "System/File/File.h"
#include "System/File/FileError.h"
#include "System/File/FileTestSupport.h"
#include "System/Time/Clock.h"

namespace Vexmoor::Streaming {
namespace {

std::string Cwd() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

bool CollectName(const File::DirEntry* entry) {
    static_cast<std::set<std::string>*>(entry->context)
        ->insert(std::string(entry->name) + (entry->isDirectory ? "/" : ""));
    return true;
}

class StreamingLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.Available()) GTEST_SKIP() << server_.Reason();
        data_ = Testing::MakeSource(200000);
        Testing::Publish(server_, "data.bin", data_, 4096, 16384);
        inner_ = Testing::MakeSource(5000, 11);
        Testing::Publish(server_, "inner.bin", inner_, 4096, 16384);
        std::ofstream(dir_ / "game.mfil", std::ios::binary)
            << "transport=tr\r\n\tmd5size=4096\r\n\tsplitsize=16384\r\n"
            << "server=mirror\r\n\tlocation=" << server_.Url("/") << "\r\n"
            << "file=data.bin\r\n\tname=data.bin\r\n\tsize=" << data_.size() << "\r\n\ttransportitem=tr\r\n"
            << "file=sub/deeper/inner.bin\r\n\tname=inner.bin\r\n\tsize=" << inner_.size()
            << "\r\n\ttransportitem=tr\r\n"
            << "file=folder\r\n\tname=folder\r\n\tsize=0\r\n";
        cwd_ = Cwd();
    }
    void TearDown() override {
        ShutdownStreaming();
        EXPECT_EQ(cwd_, Cwd());
    }
    bool Start() {
        return InitializeStreaming((dir_ / "game.mfil").c_str(), dir_.path().c_str(), nullptr, nullptr);
    }
    void ReadRandomRanges(File::Handle* handle, std::uint32_t seed) {
        std::mt19937 random(seed);
        for (int i = 0; i < 40; ++i) {
            const std::int64_t offset = random() % data_.size();
            std::uint32_t count = static_cast<std::uint32_t>(std::min<std::int64_t>(
                1 + random() % 40000, static_cast<std::int64_t>(data_.size()) - offset));
            std::string out(count, '\0');
            ASSERT_TRUE(File::ReadAt(handle, out.data(), offset, &count)) << offset;
            ASSERT_EQ(out.size(), count);
            ASSERT_EQ(data_.substr(offset, count), out) << offset;
        }
    }

    URL::TestSupport::NginxServer server_;
    File::Testing::TempDir dir_;
    std::string data_, inner_, cwd_;
};

TEST_F(StreamingLayerTest, ReadsFillTheFileAndASecondRunNeedsNoServer) {
    ASSERT_TRUE(Start()) << (File::GetErrorChain() ? File::GetErrorChain()->message : "");
    EXPECT_TRUE(Start());  // a second start does nothing
    EXPECT_TRUE(IsInitialized());
    EXPECT_EQ(cwd_, Cwd());
    File::Handle* handle = nullptr;
    ASSERT_TRUE(File::Open((dir_ / "data.bin").c_str(), File::OpenRead, &handle));
    File::FileInfo info;
    ASSERT_TRUE(File::GetFileInfo(handle, &info));
    EXPECT_EQ(data_.size(), info.size);
    ReadRandomRanges(handle, 5);
    std::uint32_t count = static_cast<std::uint32_t>(data_.size());
    std::string whole(count, '\0');
    ASSERT_TRUE(File::ReadAt(handle, whole.data(), 0, &count));
    EXPECT_EQ(data_, whole);
    EXPECT_TRUE(File::Close(handle));
    ShutdownStreaming();
    EXPECT_FALSE(IsInitialized());

    // Nothing is left on the server: a second run must read from the partial file alone.
    for (int n = 0; n < 20; ++n) std::remove(server_.DocumentPath("data.bin." + std::to_string(n)).c_str());
    ASSERT_TRUE(Start());
    ASSERT_TRUE(File::Open((dir_ / "data.bin").c_str(), File::OpenRead, &handle));
    ReadRandomRanges(handle, 5);
    ReadRandomRanges(handle, 6);
    EXPECT_TRUE(File::Close(handle));
}

// The Agent starts and stops streaming storage once per run: a start after a stop fetches from the
// server again, as the first one did.
TEST_F(StreamingLayerTest, AStartAfterAStopFetchesFromTheServerAgain) {
    ASSERT_TRUE(Start());
    ShutdownStreaming();
    ASSERT_TRUE(Start());
    File::Handle* handle = nullptr;
    ASSERT_TRUE(File::Open((dir_ / "data.bin").c_str(), File::OpenRead, &handle));
    std::uint32_t count = static_cast<std::uint32_t>(data_.size());
    std::string whole(count, '\0');
    ASSERT_TRUE(File::ReadAt(handle, whole.data(), 0, &count));
    EXPECT_EQ(count, data_.size());
    EXPECT_TRUE(data_ == whole);
    EXPECT_TRUE(File::Close(handle));
}

// What the installer asks of the manifest: whether it lists a path, and the mark of an item, read
// and cleared once.
TEST_F(StreamingLayerTest, ManifestFilesAndTheirMarks) {
    const std::string listed = dir_ / "data.bin", other = dir_ / "other.bin";
    EXPECT_FALSE(IsManifestFile(listed.c_str())) << "not while streaming storage is down";
    ASSERT_TRUE(Start());
    EXPECT_TRUE(IsManifestFile(listed.c_str()));
    EXPECT_TRUE(IsManifestFile((dir_ / "sub/../data.bin").c_str()));
    EXPECT_FALSE(IsManifestFile(other.c_str()));
    EXPECT_FALSE(ClearManifestMark(listed.c_str())) << "unmarked";
    Manifests::FileItem* item = GetManifest()->FindFileItem(GetPathId(listed.c_str()));
    ASSERT_NE(item, nullptr);
    item->mark = 1;
    EXPECT_FALSE(ClearManifestMark(other.c_str()));
    EXPECT_TRUE(ClearManifestMark(listed.c_str()));
    EXPECT_FALSE(ClearManifestMark(listed.c_str())) << "cleared by the first";
    item->mark = 1;
    ShutdownStreaming();
    EXPECT_FALSE(IsManifestFile(listed.c_str()));
    EXPECT_FALSE(ClearManifestMark(listed.c_str()));
}

TEST_F(StreamingLayerTest, PathsWrittenDifferentlyShareOneHandle) {
    ASSERT_TRUE(Start());
    File::Handle* first = nullptr;
    File::Handle* second = nullptr;
    ASSERT_TRUE(File::Open((dir_ / "data.bin").c_str(), File::OpenRead, &first));
    ASSERT_TRUE(File::Open((dir_ / "sub/../sub/./../data.bin").c_str(), File::OpenRead, &second));
    EXPECT_EQ(first, second);
    EXPECT_TRUE(IsStreamedHandle(first));
    EXPECT_EQ(GetPathId((dir_ / "data.bin").c_str()), GetPathId((dir_ / "./data.bin").c_str()));
    // Letter case is kept as the file system keeps it: another name, another (unlisted) file.
    EXPECT_NE(GetPathId((dir_ / "data.bin").c_str()), GetPathId((dir_ / "DATA.BIN").c_str()));
    EXPECT_FALSE(IsStreamedFile((dir_ / "DATA.BIN").c_str()));
    EXPECT_TRUE(File::Close(first));
    std::uint32_t count = 10;
    char buffer[10];
    EXPECT_TRUE(File::ReadAt(second, buffer, 100, &count));  // still open once
    EXPECT_EQ(data_.substr(100, 10), std::string(buffer, 10));
    EXPECT_TRUE(File::Close(second));
}

TEST_F(StreamingLayerTest, KindsListingsAndDeletes) {
    std::ofstream(dir_ / "ondisk.txt") << "x";
    ASSERT_TRUE(Start());
    EXPECT_EQ(1, File::Exists((dir_ / "data.bin").c_str()));
    EXPECT_EQ(2, File::Exists((dir_ / "folder").c_str()));
    std::uint64_t size = 0;
    EXPECT_TRUE(GetStreamedFileSize((dir_ / "sub/deeper/inner.bin").c_str(), &size));
    EXPECT_EQ(inner_.size(), size);
    File::FileInfo info;
    ASSERT_TRUE(File::GetFileInfoByPath((dir_ / "data.bin").c_str(), &info));
    EXPECT_EQ(data_.size(), info.size);

    std::set<std::string> names;
    ASSERT_TRUE(File::ProcessDirFast(dir_.path().c_str(), &names, CollectName, false));
    EXPECT_EQ((std::set<std::string>{"data.bin", "game.mfil", "ondisk.txt", "sub/"}), names);
    EXPECT_EQ(std::vector<std::string>{"data.bin"}, ListManifestFiles(dir_.path().c_str()));
    EXPECT_EQ(std::vector<std::string>{"sub/deeper/"}, ListManifestSubdirectories(dir_.path().c_str()));
    EXPECT_EQ(2u, ListStreamedFiles().size());

    File::Handle* handle = nullptr;
    ASSERT_TRUE(File::Open((dir_ / "sub/deeper/inner.bin").c_str(), File::OpenRead, &handle));
    std::uint32_t count = 100;
    char buffer[100];
    ASSERT_TRUE(File::ReadAt(handle, buffer, 4000, &count));
    EXPECT_EQ(inner_.substr(4000, 100), std::string(buffer, 100));
    EXPECT_TRUE(File::Close(handle));

    // A listed file is not deleted, and the caller is told so.
    EXPECT_FALSE(File::Delete((dir_ / "sub/deeper/inner.bin").c_str()));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "sub/deeper/inner.bin"));
    EXPECT_TRUE(File::Delete((dir_ / "ondisk.txt").c_str()));
}

// The archive library sees a streamed host file and which of its ranges are on disk.
TEST_F(StreamingLayerTest, ArchiveLibrarySeesStreamedRanges) {
    ASSERT_TRUE(Start());
    File::Handle* handle = nullptr;
    ASSERT_TRUE(File::Open((dir_ / "data.bin").c_str(), File::OpenRead, &handle));
    Pakvane::FileObject host;
    host.disk = handle;
    host.diskPath = dir_ / "data.bin";
    EXPECT_TRUE(Pakvane::Detail::IsStreamedFile(&host));
    EXPECT_FALSE(Pakvane::Detail::IsRangeLocal(&host, 40000, 100));
    std::uint32_t count = 100;
    char buffer[100];
    ASSERT_TRUE(File::ReadAt(handle, buffer, 40000, &count));
    EXPECT_TRUE(File::Flush(handle));
    EXPECT_TRUE(Pakvane::Detail::IsRangeLocal(&host, 40000, 100));
    EXPECT_FALSE(Pakvane::Detail::IsRangeLocal(&host, 0, 100));
    EXPECT_TRUE(File::Close(handle));
    ShutdownStreaming();
    EXPECT_TRUE(Pakvane::Detail::IsRangeLocal(&host, 0, 100));  // nothing is streamed any more
}

TEST_F(StreamingLayerTest, AManifestThatCannotBeLoadedFails) {
    File::SetErrorChain(nullptr);
    EXPECT_FALSE(InitializeStreaming((dir_ / "absent.mfil").c_str(), dir_.path().c_str(), nullptr, nullptr));
    bool found = false;
    for (File::ErrorInfo* node = File::GetErrorChain(); node; node = node->next)
        found = found || std::string(node->message) == "InitializeStreaming - Could not load manifest";
    EXPECT_TRUE(found);
    EXPECT_FALSE(IsInitialized());
}

bool ChainHas(const std::string& text) {
    for (File::ErrorInfo* node = File::GetErrorChain(); node; node = node->next)
        if (std::string(node->message).find(text) != std::string::npos) return true;
    return false;
}

TEST_F(StreamingLayerTest, ReadsAtTheCurrentPositionFetchWhatIsMissing) {
    ASSERT_TRUE(Start());
    File::Handle* handle = nullptr;
    ASSERT_TRUE(File::Open((dir_ / "data.bin").c_str(), File::OpenRead, &handle));
    ASSERT_TRUE(File::SetPosition(handle, 1000, 0));
    std::string out(5000, '\0');
    ASSERT_TRUE(File::ReadBytes(handle, out.data(), 5000));
    EXPECT_EQ(data_.substr(1000, 5000), out);
    std::string elsewhere(10, '\0');
    ASSERT_TRUE(File::ReadBytesAt(handle, elsewhere.data(), 150000, 10));  // leaves the position
    std::string next(100, '\0');
    ASSERT_TRUE(File::ReadBytes(handle, next.data(), 100));
    EXPECT_EQ(data_.substr(6000, 100), next);
    std::int64_t position = 0;
    ASSERT_TRUE(File::GetPosition(handle, &position));
    EXPECT_EQ(6100, position);
    // Reading on past the end returns what is left.
    ASSERT_TRUE(File::SetPosition(handle, -50, 2));
    std::uint32_t count = 200;
    std::string tail(200, '\0');
    ASSERT_TRUE(File::Read(handle, tail.data(), &count));
    EXPECT_EQ(50u, count);
    EXPECT_EQ(data_.substr(data_.size() - 50), tail.substr(0, 50));
    EXPECT_TRUE(File::Close(handle));
}

// Files the manifest does not list go to the disk layer, whether they were
// opened before streaming started or after: the same bytes, short reads,
// errors, positions and writes as without the layer, while a listed file
// opened in the same run is still streamed.
TEST_F(StreamingLayerTest, UnlistedFilesOpenedBeforeOrAfterTheStartUseTheDisk) {
    const std::string plain(10000, 'p');
    File::Testing::WriteText(dir_ / "before.bin", plain);
    File::Testing::WriteText(dir_ / "after.bin", plain);
    File::Handle* before = nullptr;
    ASSERT_TRUE(File::Open((dir_ / "before.bin").c_str(), File::OpenRead | File::OpenWrite, &before));
    ASSERT_TRUE(Start());
    File::Handle* after = nullptr;
    ASSERT_TRUE(File::Open((dir_ / "after.bin").c_str(), File::OpenRead | File::OpenWrite, &after));
    EXPECT_FALSE(IsStreamedHandle(before));
    EXPECT_FALSE(IsStreamedHandle(after));

    for (File::Handle* handle : {before, after}) {
        SCOPED_TRACE(handle == before ? "opened before" : "opened after");
        std::string out(4096, '\0');
        std::uint32_t count = 4096;
        ASSERT_TRUE(File::ReadAt(handle, out.data(), 0, &count));
        EXPECT_EQ(4096u, count);
        EXPECT_EQ(plain.substr(0, 4096), out);

        File::SetLastError(0);
        count = 4096;
        ASSERT_TRUE(File::ReadAt(handle, out.data(), 8000, &count));  // short at the end
        EXPECT_EQ(2000u, count);
        EXPECT_EQ(File::ErrorEndOfFile, File::GetLastError());
        count = 4096;
        ASSERT_TRUE(File::ReadAt(handle, out.data(), 20000, &count));
        EXPECT_EQ(0u, count);
        count = 10;
        EXPECT_FALSE(File::ReadAt(handle, nullptr, 0, &count));
        EXPECT_EQ(File::ErrorBadArgument, File::GetLastError());
        EXPECT_EQ(0u, count);

        ASSERT_TRUE(File::WriteBytesAt(handle, "written", 100, 7));
        EXPECT_TRUE(File::Flush(handle));
        ASSERT_TRUE(File::SetPosition(handle, 98, 0));
        std::string around(11, '\0');
        ASSERT_TRUE(File::ReadBytes(handle, around.data(), 11));
        EXPECT_EQ("ppwrittenpp", around);
        std::int64_t position = 0;
        ASSERT_TRUE(File::GetPosition(handle, &position));
        EXPECT_EQ(109, position);
    }
    EXPECT_TRUE(File::Close(before));
    EXPECT_TRUE(File::Close(after));
    EXPECT_EQ(std::string(plain).replace(100, 7, "written"), File::Testing::ReadText(dir_ / "after.bin"));

    File::Handle* streamed = nullptr;
    ASSERT_TRUE(File::Open((dir_ / "data.bin").c_str(), File::OpenRead, &streamed));
    EXPECT_TRUE(IsStreamedHandle(streamed));
    std::string out(4096, '\0');
    ASSERT_TRUE(File::ReadBytesAt(streamed, out.data(), 50000, 4096));
    EXPECT_EQ(data_.substr(50000, 4096), out);
    EXPECT_TRUE(File::Close(streamed));
}

struct ProgressCall {
    std::uint64_t downloaded;
    std::uint32_t rate;
};
std::vector<ProgressCall> g_progress;
void RememberProgress(std::uint64_t, std::uint64_t, std::uint64_t downloaded, std::uint32_t rate) {
    g_progress.push_back({downloaded, rate});
}

TEST_F(StreamingLayerTest, DownloadStatisticsCountWhatWasFetched) {
    // Fetching waits on the same clock, so readings are taken around each step: the rate must
    // lie between the bytes over the longest and over the shortest time the sample can be from.
    Time::FakeClock clock;
    Time::ScopedClockSource scoped(clock);
    ASSERT_TRUE(Start());
    Storage::StopStatistics(true);
    Storage::SetProgressCallback(RememberProgress);
    g_progress.clear();
    Storage::StartStatistics();
    const std::uint32_t start = Time::GetMilliseconds();
    File::Handle* handle = nullptr;
    ASSERT_TRUE(File::Open((dir_ / "data.bin").c_str(), File::OpenRead, &handle));
    auto expectRate = [&](std::uint64_t bytes, std::uint32_t shortest, std::uint32_t rate) {
        const std::uint32_t longest = Time::GetMilliseconds() - start;
        EXPECT_LE(bytes * 1000 / longest, rate);
        EXPECT_GE(bytes * 1000 / shortest, rate);
    };

    clock.AdvanceMilliseconds(1000);
    std::string out(65536, '\0');
    ASSERT_TRUE(File::ReadBytesAt(handle, out.data(), 0, 65536));  // four whole chunks
    EXPECT_EQ(data_.substr(0, 65536), out);
    ASSERT_FALSE(g_progress.empty());
    EXPECT_EQ(65536u, g_progress.back().downloaded);
    expectRate(65536, 1000, g_progress.back().rate);

    const std::uint32_t before = Time::GetMilliseconds() - start;
    clock.AdvanceMilliseconds(1000);
    ASSERT_TRUE(File::ReadBytesAt(handle, out.data(), 100000, 10));  // inside chunk 6: fetched whole
    EXPECT_EQ(81920u, g_progress.back().downloaded);
    expectRate(81920, before + 1000, g_progress.back().rate);
    const std::uint32_t rate = g_progress.back().rate;

    // What is local already is not fetched, and so not counted, again (the flush writes the
    // queued chunks into the partial file).
    ASSERT_TRUE(File::Flush(handle));
    clock.AdvanceMilliseconds(1000);
    ASSERT_TRUE(File::ReadBytesAt(handle, out.data(), 100, 60000));
    ASSERT_TRUE(File::ReadBytesAt(handle, out.data(), 99000, 10000));
    EXPECT_EQ(81920u, Storage::GetDownloadStats()->downloaded);
    EXPECT_EQ(rate, Storage::GetDownloadRate(Storage::GetDownloadStats()));
    EXPECT_TRUE(File::Close(handle));
    Storage::SetProgressCallback(nullptr);
    Storage::StopStatistics(true);
}

class HttpsMirrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.Available()) GTEST_SKIP() << server_.Reason();
        data_ = Testing::MakeSource(100000, 5);
        Testing::Publish(server_, "data.bin", data_, 4096, 16384);
    }
    void TearDown() override {
        ShutdownStreaming();
        URL::SetExtraCertificateAuthorities(nullptr);
    }
    std::string Manifest(const std::string& location) {
        const std::string path = dir_ / "game.mfil";
        std::ofstream(path, std::ios::binary)
            << "transport=tr\r\n\tmd5size=4096\r\n\tsplitsize=16384\r\n"
            << "server=mirror\r\n\tlocation=" << location << "\r\n"
            << "file=data.bin\r\n\tname=data.bin\r\n\tsize=" << data_.size() << "\r\n\ttransportitem=tr\r\n";
        return path;
    }
    URL::TestSupport::NginxServer server_{true};
    File::Testing::TempDir dir_;
    std::string data_;
};

TEST_F(HttpsMirrorTest, FilesStreamFromAnHttpsMirror) {
    ASSERT_EQ(0u, server_.Url("/").rfind("https://", 0));
    URL::SetExtraCertificateAuthorities(server_.CertificatePath().c_str());
    ASSERT_TRUE(
        InitializeStreaming(Manifest(server_.Url("/")).c_str(), dir_.path().c_str(), nullptr, nullptr));
    File::Handle* handle = nullptr;
    ASSERT_TRUE(File::Open((dir_ / "data.bin").c_str(), File::OpenRead, &handle));
    std::string out(40000, '\0');
    ASSERT_TRUE(File::ReadBytesAt(handle, out.data(), 30000, 40000));
    EXPECT_EQ(data_.substr(30000, 40000), out);

    // The certificate is checked: a mirror signed by no trusted authority gives nothing.
    URL::SetExtraCertificateAuthorities(nullptr);
    EXPECT_FALSE(File::ReadBytesAt(handle, out.data(), 90000, 100));
    EXPECT_TRUE(File::Close(handle));
}

TEST_F(HttpsMirrorTest, ALocationTheTransportCannotReadIsRefusedAtResolution) {
    File::SetErrorChain(nullptr);
    EXPECT_FALSE(
        InitializeStreaming(Manifest("gopher://127.0.0.1/").c_str(), dir_.path().c_str(), nullptr, nullptr));
    EXPECT_TRUE(ChainHas("ResolveManifest - refused location gopher://127.0.0.1/ of server mirror"));
    EXPECT_TRUE(ChainHas("InitializeStreaming - Could not load manifest"));
    EXPECT_FALSE(IsInitialized());
    EXPECT_TRUE(GetManifest()->serverList.empty()) << "a failed start left its servers for the next one";
}

}  // namespace
}  // namespace Vexmoor::Streaming
