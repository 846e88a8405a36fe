/*
 * Checks the downloader's texts as exact strings, so a changed wording, unit limit or cut length
 * shows up here. Most tests run a small table of inputs and expected texts through one function,
 * and print the input or the expected text on failure to identify the row. The functions are
 * called directly; no session, network or disk is needed.
 */
#include "Agent/BitTorrent/DownloaderTexts.h"

#include <gtest/gtest.h>

#include <string>

namespace Shared::BitTorrent {
namespace {

TEST(DownloaderTexts, TableLookupAndMissingKey) {
    EXPECT_EQ(DownloaderText("Second"), "s");
    EXPECT_EQ(
        DownloaderText("MustBeAdmin"),
        "This download requires administrator rights.  Please use an administrator account and try again.");
    EXPECT_EQ(DownloaderText("Key"), "{Key}");
    // The surplus argument is ignored, because a missing key returns before any formatting.
    EXPECT_EQ(DownloaderFormat("Key", 1), "{Key}");
    EXPECT_STREQ(DownloaderTextTable().LocaleCode(), "enUS");
    // The raw lookup reports a gap as null; the braces are added by the functions above it.
    EXPECT_EQ(DownloaderTextTable().Find("NoSuchKey"), nullptr);
}

// The label takes 15 characters and the hash 2000, 2015 in all. The result keeps the label and the
// first 1008 letters of the hash.
TEST(DownloaderTexts, FormattedTextsStopAt1023Characters) {
    const std::string hash(2000, 'a');
    const std::string text = DownloadHashInfoText(hash, true);
    EXPECT_EQ(text.size(), 1023u);
    EXPECT_EQ(text.substr(0, 15), "Download Hash: ");
}

TEST(DownloaderTexts, Rates) {
    // The rows sit on both sides of the change from KB to MB. The last needs 64-bit rates: 3 *
    // 2^40 / 2^20 = 3145728.
    const struct {
        int64_t rate;
        const char* text;
    } cases[] = {
        {0, "0.00 KB/s"},
        {512, "0.50 KB/s"},
        {1048576, "1024.00 KB/s"},
        {1048577, "1.00 MB/s"},
        {1572864, "1.50 MB/s"},
        {-2048, "-2.00 KB/s"},
        {int64_t(3) << 40, "3145728.00 MB/s"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatRate(c.rate), c.text) << c.rate;
    EXPECT_EQ(DownloadRateText(512), "Download Rate: 0.50 KB/s");
    EXPECT_EQ(UploadRateText(1572864), "Upload Rate: 1.50 MB/s");
}

TEST(DownloaderTexts, PrintableBytes) {
    // Control bytes are built with a count because a plain "\0" literal would convert to an empty
    // string. 0x7f is positive as a signed char and stays "7f", while 0xff is -1 and widens to
    // sixteen f digits. The last two rows share their input, so only fileSafe makes the
    // difference.
    const struct {
        std::string bytes;
        bool fileSafe;
        const char* text;
    } cases[] = {
        {"-QM1234-", false, "-QM1234-"},
        {std::string(1, '\x80'), false, "ffffffffffffff80"},
        {std::string(1, '\x05'), false, "5"},
        {std::string(1, '\x7f'), false, "7f"},
        {std::string(1, '\0'), false, "0"},
        {std::string(1, '\xff'), false, "ffffffffffffffff"},
        {" ~", false, " ~"},
        {"a\"*/:<>?\\|b", false, "a\"*/:<>?\\|b"},
        {"a\"*/:<>?\\|b", true, "a222a2f3a3c3e3f5c7cb"},
    };
    for (const auto& c : cases) EXPECT_EQ(PrintableText(c.bytes, c.fileSafe), c.text) << c.text;
    // Peer ids are printed without fileSafe, and the ordinary prefix passes through unchanged.
    EXPECT_EQ(PeerIdText(std::string("-QM1234-") + std::string(1, '\x80')),
              "Peer ID: -QM1234-ffffffffffffff80");
}

// An empty address still gets its label unless plain is set. In the long IPv6 case the address
// alone has 30 characters, so the colon is the 31st and none of the port's digits remain.
TEST(DownloaderTexts, Addresses) {
    EXPECT_EQ(PublicAddressText("", true), "");
    EXPECT_EQ(PublicAddressText("", false), "Public Address: ");
    EXPECT_EQ(PublicAddressText("192.0.2.7", false), "Public Address: 192.0.2.7");
    EXPECT_EQ(PublicAddressText(std::string(40, '1'), true), std::string(31, '1'));
    EXPECT_EQ(LocalAddressText("", 6881, true), "");
    EXPECT_EQ(LocalAddressText("", 6881, false), "Local Address: ");
    EXPECT_EQ(LocalAddressText("127.0.0.1", 6881, true), "127.0.0.1:6881");
    EXPECT_EQ(LocalAddressText("127.0.0.1", 6881, false), "Local Address: 127.0.0.1:6881");
    // The cut takes the port with it once the address text is long.
    EXPECT_EQ(LocalAddressText("fe80::1234:5678:9abc:def0:1234", 65535, true),
              "fe80::1234:5678:9abc:def0:1234:");
    EXPECT_EQ(DownloadHashInfoText("ABCDEF", false), "ABCDEF");
}

TEST(DownloaderTexts, Amounts) {
    // Zero is shown in kilobytes, whereas 512 in the next check is shown in bytes. The unit is
    // chosen for each amount separately, so one line can mix them.
    EXPECT_EQ(CompletedText(0, 0, 0), "Completed: 0.00 KB of 0.00 KB (0%)");
    EXPECT_EQ(CompletedText(512, 1024, 50), "Completed: 512 bytes of 1.00 KB (50%)");
    EXPECT_EQ(UploadedText(0), "Uploaded: 0.00 KB");
    EXPECT_EQ(DownloadedText(1572864), "Downloaded: 1.50 MB");
}

TEST(DownloaderTexts, ErrorKinds) {
    // Covers every kind from 0 to 10 and one step past either end. Kind 9 lies within the range
    // but has no text, so it reads like an unknown kind, with the number directly after the colon.
    const struct {
        int kind;
        const char* text;
    } cases[] = {
        {0, "No error!?!?"},
        {1, "Invalid torrent file."},
        {2, "Insufficient space, please free up additional space."},
        {3, "Could not connect to tracker!"},
        {4, "Could not initialize storage. You may not have permission to write to the destination path."},
        {5, "An I/O error has occurred. (0)"},
        {6, "Another copy of the Vexmoor Downloader is already downloading that file to that location."},
        {7, "This download is not authorized."},
        {8,
         "This download requires administrator rights.  Please use an administrator account and try again."},
        {9, "An unknown error has occurred:9"},
        {10,
         "Could not write storage. You may not have permission to write to the destination path. Please "
         "check "
         "if another application is running."},
        {11, "An unknown error has occurred:11"},
        {-1, "An unknown error has occurred:-1"},
    };
    for (const auto& c : cases) EXPECT_EQ(DownloaderErrorText(c.kind), c.text) << c.kind;
}

}  // namespace
}  // namespace Shared::BitTorrent
