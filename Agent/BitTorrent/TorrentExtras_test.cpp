// The extra torrent keys read from torrents built by hand key by key.
#include "Agent/BitTorrent/TorrentExtras.h"

#include <gtest/gtest.h>

#include <limits>

#include "Agent/BitTorrent/PublisherTorrent.h"
#include "Bencode.h"

namespace Shared::BitTorrent {
namespace {

using Vexmoor::Publisher::BValue;

// A two-file torrent (or one file without a "files" list) with `top` merged
// at the top level and `fileKeys` into the first file's dictionary.
std::string Torrent(const BValue::Dict& top = {}, const BValue::Dict& fileKeys = {}, bool single = false) {
    BValue info;
    info["name"] = "Game";
    info["piece length"] = 16384;
    // One 20-byte hash is enough, since both forms hold 100 bytes in all, less than one piece.
    info["pieces"] = std::string(20, 'x');
    if (single) {
        info["length"] = 100;
        // A single-file torrent has no file dictionary, so the keys land in "info" itself.
        for (const auto& [key, value] : fileKeys) info[key] = value;
    } else {
        BValue first;
        first["length"] = 60;
        first["path"] = BValue::List{"a.bin"};
        for (const auto& [key, value] : fileKeys) first[key] = value;
        // The second file never receives extra keys, which lets tests check the defaults beside a
        // file that has them.
        BValue second;
        second["length"] = 40;
        second["path"] = BValue::List{"Data", "b.bin"};
        info["files"] = BValue::List{first, second};
    }
    BValue root(top);
    // Set after the top keys are copied in, so an "info" among them would be replaced.
    root["info"] = info;
    return root.Encode();
}

// A failed read is recorded but does not stop the test, as EXPECT is used; the caller then
// compares against default extras.
TorrentExtras Read(const std::string& bytes) {
    TorrentExtras extras;
    std::string error;
    EXPECT_TRUE(ReadTorrentExtras(bytes, &extras, &error)) << error;
    return extras;
}

TEST(TorrentExtras, DirectDownloadSplitsAtEverySeparator) {
    struct Case {
        // Held as a BValue so that a case can also give a list or an integer in place of the
        // string.
        BValue value;
        std::vector<std::string> urls;
    } cases[] = {
        {"http://a/x;http://b/y", {"http://a/x", "http://b/y"}},
        {"http://a/x|", {"http://a/x", ""}},
        {"|a;;b", {"", "a", "", "b"}},
        {"", {""}},
        {"http://a/x y", {"http://a/x y"}},  // kept raw, unescaped
        {BValue::List{"http://a/x"}, {}},
        {5, {}},
    };
    // In "|a;;b" the leading bar and the doubled semicolon each leave an empty piece. An empty
    // string still gives one piece, while a list or an integer reads as absent and gives none.
    for (const Case& c : cases) {
        const TorrentExtras extras = Read(Torrent({{"direct download", c.value}}));
        EXPECT_EQ(extras.direct_download_urls, c.urls) << c.value.Encode();
    }
}

TEST(TorrentExtras, TopLevelKeysReadTheirTypeOnly) {
    const TorrentExtras extras = Read(Torrent({{"download label", "Label"},
                                               {"locale", "deDE"},
                                               {"launch target", "Game.exe"},
                                               {"mac launch target", "Game.app"},
                                               {"download type", std::int64_t{0x100000007}},
                                               {"choose path", -1},
                                               {"autolaunch", 1}}));
    EXPECT_EQ(extras.download_label, "Label");
    EXPECT_EQ(extras.locale, "deDE");
    EXPECT_EQ(extras.launch_target, "Game.exe");
    EXPECT_EQ(extras.mac_launch_target, "Game.app");
    EXPECT_EQ(extras.download_type, 7);  // the low 32 bits
    EXPECT_EQ(extras.choose_path, -1);
    EXPECT_EQ(extras.autolaunch, 1);

    // Nothing is converted between types: the string "1" does not become a number, so the integer
    // keys keep their defaults of 0 and -2.
    const TorrentExtras wrong = Read(Torrent(
        {{"download label", 3}, {"locale", BValue::List{"x"}}, {"download type", "1"}, {"autolaunch", "1"}}));
    EXPECT_EQ(wrong.download_label, "");
    EXPECT_EQ(wrong.locale, "");
    EXPECT_EQ(wrong.download_type, 0);
    EXPECT_EQ(wrong.autolaunch, -2);
}

TEST(TorrentExtras, TextsAreRepairedToUtf8) {
    const TorrentExtras extras =
        Read(Torrent({{"download label", std::string("ok \xC3\xA9 bad \xFF\xC3 end")}}));
    // FF cannot start a sequence, and the C3 after it is followed by a space instead of a
    // continuation byte, so each becomes one underscore.
    EXPECT_EQ(extras.download_label, "ok \xC3\xA9 bad __ end");
    struct Case {
        std::string in, out;
    } cases[] = {
        {"\xC0\xAF", "__"},                        // overlong '/'
        {"\xED\xA0\x80", "___"},                   // a surrogate
        {"\xF4\x90\x80\x80", "____"},              // past U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // a four-byte character
        {"\xE2\x82", "__"},                        // cut short
    };
    // C0 AF decodes to 0x2F, below the two-byte minimum of 0x80. ED A0 80 decodes to 0xD800 and F4
    // 90 80 80 to 0x110000. Once the lead byte fails, its continuation bytes are judged alone and
    // fail as well, so every bad byte gives one underscore.
    for (const Case& c : cases) EXPECT_EQ(RepairUtf8(c.in), c.out);
}

TEST(TorrentExtras, FileKeysAreReadPerFile) {
    const TorrentExtras extras = Read(Torrent({}, {{"priorities", BValue::List{0, 1048576, "s"}},
                                                   {"tags", BValue::List{"a", 5}},
                                                   {"type", "streaming"},
                                                   {"streamVersion", std::int64_t{0x200000003}},
                                                   {"priorityVersion", 4}}));
    ASSERT_EQ(extras.files.size(), 2u);
    // The string "s" reads as 0 and keeps its place in the list.
    EXPECT_EQ(extras.files[0].priorities, (std::vector<std::int64_t>{0, 1048576, 0}));
    EXPECT_EQ(extras.files[0].tags, (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(extras.files[0].type, "streaming");
    // 0x200000003 loses its upper half and leaves 3.
    EXPECT_EQ(extras.files[0].stream_version, 3);
    EXPECT_EQ(extras.files[0].priority_version, 4);
    // The second file carries no keys.
    EXPECT_TRUE(extras.files[1].priorities.empty());
    EXPECT_TRUE(extras.files[1].tags.empty());
    EXPECT_EQ(extras.files[1].type, "");
    EXPECT_EQ(extras.files[1].stream_version, 0);
    EXPECT_EQ(extras.files[1].priority_version, -1);
}

// A two-file torrent whose first file dictionary carries `fileKeys`, bencoded
// by hand so integers beyond what an encoder writes can be given as bytes.
std::string RawTorrent(const std::string& topKeys, const std::string& fileKeys) {
    // Both arguments are pasted in unchanged, so callers write complete pairs with their length
    // prefixes, such as "10:autolaunch" followed by "i5e". A wrong prefix would make the whole
    // torrent undecodable or shift its keys.
    return "d" + topKeys + "4:infod5:filesld6:lengthi60e4:pathl5:a.bine" + fileKeys +
           "ed6:lengthi40e4:pathl5:b.bineee4:name4:Game12:piece lengthi16384e6:pieces20:" +
           std::string(20, 'x') + "ee";
}

TEST(TorrentExtras, IntegersAtTheEdgesOf64BitsReadAsWritten) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // The 5 after the smallest integer shows that reading goes on correctly past it.
    const TorrentExtras extras = Read(RawTorrent("", "10:prioritiesli-9223372036854775808ei5ee"));
    EXPECT_EQ(extras.files[0].priorities, (std::vector<std::int64_t>{kMin, 5}));

    struct Case {
        std::string bencoded;  // the integer as written
        std::int64_t priority;
        std::int32_t low32;
    } cases[] = {
        {"i-9223372036854775808e", kMin, 0},
        {"i-9223372036854775807e", kMin + 1, 1},
        {"i9223372036854775807e", kMax, -1},
        {"i-2147483649e", -2147483649LL, 2147483647},
        {"i4294967294e", 4294967294LL, -2},
        {"i-0e", 0, 0},
        // Past 64 bits there is no value to keep; it reads 0 rather than wrapping.
        {"i9223372036854775808e", 0, 0},
        {"i-9223372036854775809e", 0, 0},
    };
    // The last column is the low half read as signed. The largest value ends in 32 one bits and
    // gives -1, the smallest ends in zeros and gives 0, and -2147483649 ends in 0x7FFFFFFF and
    // gives 2147483647.
    for (const Case& c : cases) {
        const std::string& i = c.bencoded;
        // One integer goes into three top-level keys, two version keys and twice into the
        // priorities, so each case checks the full 64-bit reading and the 32-bit one together.
        const TorrentExtras read =
            Read(RawTorrent("10:autolaunch" + i + "11:choose path" + i + "13:download type" + i,
                            "15:priorityVersion" + i + "10:prioritiesl" + i + i + "e13:streamVersion" + i));
        EXPECT_EQ(read.files[0].priorities, (std::vector<std::int64_t>{c.priority, c.priority})) << i;
        EXPECT_EQ(read.files[0].priority_version, c.low32) << i;
        EXPECT_EQ(read.files[0].stream_version, c.low32) << i;
        EXPECT_EQ(read.autolaunch, c.low32) << i;
        EXPECT_EQ(read.choose_path, c.low32) << i;
        EXPECT_EQ(read.download_type, c.low32) << i;
    }
}

TEST(TorrentExtras, FileKeysOfAnotherTypeReadAsAbsent) {
    // A bare 5 or "enUS" is not taken as a list of one item; the list stays empty.
    const TorrentExtras extras = Read(Torrent({}, {{"priorities", 5},
                                                   {"tags", "enUS"},
                                                   {"type", 1},
                                                   {"streamVersion", "2"},
                                                   {"priorityVersion", "2"}}));
    EXPECT_TRUE(extras.files[0].priorities.empty());
    EXPECT_TRUE(extras.files[0].tags.empty());
    EXPECT_EQ(extras.files[0].type, "");
    EXPECT_EQ(extras.files[0].stream_version, 0);
    EXPECT_EQ(extras.files[0].priority_version, -1);
}

TEST(TorrentExtras, SingleFileTorrentReadsNoFileKeys) {
    // The keys sit in "info" beside the length. They are passed over, because file keys are read
    // only from entries of a "files" list.
    const TorrentExtras extras = Read(Torrent(
        {}, {{"priorities", BValue::List{7}}, {"type", "streaming"}, {"tags", BValue::List{"x"}}}, true));
    ASSERT_EQ(extras.files.size(), 1u);
    EXPECT_TRUE(extras.files[0].priorities.empty());
    EXPECT_TRUE(extras.files[0].tags.empty());
    EXPECT_EQ(extras.files[0].type, "");
    EXPECT_EQ(extras.files[0].priority_version, -1);
}

TEST(TorrentExtras, NotATorrentIsRefused) {
    // In order: no bytes, an integer as the root, an "info" that is an integer, a dictionary cut
    // short, a list as the root, and a dictionary without "info". Each has to fail and also leave
    // a message.
    const std::string cases[] = {"", "i5e", "d4:infoi1ee", "d4:info", "le", "d3:abc1:xe"};
    for (const std::string& bytes : cases) {
        TorrentExtras extras;
        std::string error;
        EXPECT_FALSE(ReadTorrentExtras(bytes, &extras, &error)) << bytes;
        EXPECT_FALSE(error.empty());
    }
}

TEST(PublisherTorrent, WithoutExtrasParsesAsTheLibraryParsesIt) {
    const std::string bytes = Torrent();
    PublisherTorrent torrent;
    std::string error;
    ASSERT_TRUE(ParsePublisherTorrent(bytes, &torrent, &error)) << error;
    // Parsed by the library straight from the same bytes. Equal info hashes show that the
    // publisher's parser kept the "info" dictionary as it was.
    const libtorrent::torrent_info stock(
        libtorrent::span<const char>(bytes.data(), static_cast<long>(bytes.size())), libtorrent::from_span);
    EXPECT_EQ(torrent.info->info_hashes(), stock.info_hashes());
    ASSERT_EQ(torrent.info->num_files(), 2);
    // The library puts the torrent's name in front of each path of a multi-file torrent.
    EXPECT_EQ(torrent.info->files().file_path(libtorrent::file_index_t{1}), "Game/Data/b.bin");
    EXPECT_EQ(torrent.info->total_size(), 100);
    EXPECT_EQ(torrent.extras.autolaunch, -2);
    EXPECT_EQ(torrent.extras.download_type, 0);
    EXPECT_EQ(torrent.extras.choose_path, 0);
    EXPECT_TRUE(torrent.extras.direct_download_urls.empty());
    for (const FileExtras& file : torrent.extras.files) EXPECT_EQ(file.priority_version, -1);
}

TEST(PublisherTorrent, ExtrasOfAnotherFileListAreRefused) {
    PublisherTorrent two, one;
    std::string error;
    ASSERT_TRUE(ParsePublisherTorrent(Torrent(), &two, &error)) << error;
    ASSERT_TRUE(ParsePublisherTorrent(Torrent({}, {}, true), &one, &error)) << error;
    EXPECT_TRUE(ExtrasMatchFiles(two.extras, two.info->files()));
    // The single-file torrent carries one record, and the other torrent has two files.
    EXPECT_FALSE(ExtrasMatchFiles(one.extras, two.info->files()));
    // ReadTorrentExtras alone would accept these bytes, since it asks only for an "info"
    // dictionary. The refusal therefore has to come from another step of ParsePublisherTorrent.
    EXPECT_FALSE(ParsePublisherTorrent("d4:infod4:name1:xee", &one, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace Shared::BitTorrent
