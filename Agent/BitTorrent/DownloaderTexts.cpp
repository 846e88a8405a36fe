/*
 * Turns status values and error kinds into the English texts shown to the user. A caller's number
 * or address is first made into a string, and that string then goes into a format looked up by key
 * in one constant table. Both steps print through the same bounded buffer, so an overlong result
 * is cut, not refused. A key without a row yields visible placeholder text in place of a failure.
 * Apart from the table, which is built on first use and then only read, the functions share no
 * state.
 */
#include "Agent/BitTorrent/DownloaderTexts.h"

#include <cstdarg>
#include <cstdio>

#include "System/String/FormatByteCount.h"

namespace Shared::BitTorrent {

namespace {

struct Row {
    const char* key;
    const char* english;
};

// The conversions in a row are a contract with the function that formats it: "CompletedInfo" needs
// two C strings and then an int. The format is found at run time, so the compiler can't check the
// arguments; change a row and its caller together.
constexpr Row kRows[] = {
    {"Bytes", "%s bytes"},
    {"Kilobytes", "%s KB"},
    {"Megabytes", "%s MB"},
    {"Gigabytes", "%s GB"},
    {"Second", "s"},
    {"DownloadHashInfo", "Download Hash: %s"},
    {"PublicAddressInfo", "Public Address: %s"},
    {"LocalAddressInfo", "Local Address: %s"},
    {"PeerIDInfo", "Peer ID: %s"},
    {"DownloadRateInfo", "Download Rate: %s"},
    {"UploadRateInfo", "Upload Rate: %s"},
    {"UploadedInfo", "Uploaded: %s"},
    {"DownloadedInfo", "Downloaded: %s"},
    {"CompletedInfo", "Completed: %s of %s (%d%%)"},
    {"NoError", "No error!?!?"},
    {"InvalidResponseData", "Invalid torrent file."},
    {"InsufficientSpaceFree", "Insufficient space, please free up additional space."},
    {"CouldNotConnectToTracker", "Could not connect to tracker!"},
    {"CouldNotInitializeStorage",
     "Could not initialize storage. You may not have permission to write to the destination path."},
    {"IOError2", "An I/O error has occurred. (%d)"},
    {"AlreadyRunning",
     "Another copy of the Vexmoor Downloader is already downloading that file to that location."},
    {"DownloadNotAuthorized", "This download is not authorized."},
    {"MustBeAdmin",
     "This download requires administrator rights.  Please use an administrator account and try again."},
    {"CouldNotWriteStorage",
     "Could not write storage. You may not have permission to write to the destination path. Please "
     "check if another application is running."},
    {"UnknownError", "An unknown error has occurred:"},
};

class Table final : public Vexmoor::Locale::TextTable {
public:
    // Compares whole keys, case included, and the first match wins. The pointer refers to a string
    // literal and so stays valid for the whole run; null means no such row.
    const char* Find(std::string_view key) const override {
        for (const Row& row : kRows)
            if (key == row.key) return row.english;
        return nullptr;
    }
    const char* LocaleCode() const override { return "enUS"; }
};

// A printf into the 1024-byte buffer the texts are made in.
std::string VFormat(const char* format, va_list args) {
    char buffer[1024];
    // vsnprintf returns the length the full text would have had, not what it stored. For 2015
    // characters n is 2015 while the buffer holds 1023 and the terminator, hence the clamp below.
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0) return {};
    return std::string(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = VFormat(format, args);
    va_end(args);
    return text;
}

// Counts bytes, not characters, and leaves shorter text alone.
std::string Cut31(std::string text) {
    if (text.size() > 31) text.resize(31);
    return text;
}

// A negative count is shown as zero; cast straight to unsigned it would become an enormous amount.
std::string ByteCount(int64_t bytes) {
    return FormatByteCount(uint64_t(bytes < 0 ? 0 : bytes), false);
}

// A key the table lacks shows as itself in braces ("{%s}"), so the gap is seen.
std::string MissingText(std::string_view key) {
    // The view need not end in a null byte, which "%s" requires, so the key is copied first.
    const std::string name(key);
    std::string text(name.size() + 2, '\0');
    // "Key" gets 3 + 2 = 5 characters, and the size passed adds one for the terminator, which
    // lands on the string's own closing null. No fixed buffer is involved, so a long key is not
    // cut.
    const int written = std::snprintf(text.data(), text.size() + 1, "{%s}", name.c_str());
    text.resize(written > 0 ? size_t(written) : 0);
    return text;
}

}  // namespace

const Vexmoor::Locale::TextTable& DownloaderTextTable() {
    // Allocated once and never deleted, so the reference stays usable even while other static
    // objects are destroyed at exit.
    static const Table* table = new Table;
    return *table;
}

// The row is returned unformatted: a "%s" in it would appear literally, so rows with conversions
// go through DownloaderFormat.
std::string DownloaderText(std::string_view key) {
    if (const char* text = DownloaderTextTable().Find(key)) return text;
    return MissingText(key);
}

// The key is taken by value because va_start may not be given a reference parameter. For a missing
// key the arguments are never read.
std::string DownloaderFormat(std::string_view key, ...) {
    const char* text = DownloaderTextTable().Find(key);
    if (text == nullptr) return MissingText(key);
    va_list args;
    va_start(args, key);
    std::string result = VFormat(text, args);
    va_end(args);
    return result;
}

std::string FormatRate(int64_t bytesPerSecond) {
    std::string text;
    // The limit itself still counts as kilobytes: 1048576 gives "1024.00 KB/s", and one byte more
    // gives "1.00 MB/s".
    if (bytesPerSecond <= 1048576)
        text = DownloaderFormat("Kilobytes", Format("%0.2f", double(bytesPerSecond) / 1024.0).c_str());
    else
        text = DownloaderFormat("Megabytes", Format("%0.2f", double(bytesPerSecond) / 1048576.0).c_str());
    return text + "/" + DownloaderText("Second");
}

std::string PrintableText(std::string_view bytes, bool fileSafe) {
    constexpr std::string_view kUnsafe = "\"*/:<>?\\|";
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        // The comparison uses the unsigned value, since plain char may be signed and bytes from
        // 0x80 up would then be negative.
        if (u >= 32 && u <= 126 && !(fileSafe && kUnsafe.find(c) != std::string_view::npos)) {
            text += c;
            continue;
        }
        const int64_t widened = static_cast<signed char>(c);
        // Digits are neither padded nor separated, so with fileSafe "a*b" becomes "a2ab". The
        // result is meant for display and can't be parsed back.
        text += Format("%llx", static_cast<unsigned long long>(widened));
    }
    return text;
}

std::string DownloadHashInfoText(std::string_view hash, bool labelled) {
    const std::string value(hash);
    return labelled ? DownloaderFormat("DownloadHashInfo", value.c_str()) : value;
}

std::string PublicAddressText(std::string_view address, bool plain) {
    // The cut comes before the label is added, so the label doesn't use up any of the 31 bytes.
    const std::string value = Cut31(std::string(address));
    return plain ? value : DownloaderFormat("PublicAddressInfo", value.c_str());
}

std::string LocalAddressText(std::string_view address, int port, bool plain) {
    // Without an address the port is dropped too, so no lone ":6881" is shown.
    const std::string value =
        address.empty() ? std::string() : Cut31(Format("%s:%d", std::string(address).c_str(), port));
    return plain ? value : DownloaderFormat("LocalAddressInfo", value.c_str());
}

std::string PeerIdText(std::string_view peerId) {
    return DownloaderFormat("PeerIDInfo", PrintableText(peerId, false).c_str());
}

std::string DownloadRateText(int64_t bytesPerSecond) {
    return DownloaderFormat("DownloadRateInfo", FormatRate(bytesPerSecond).c_str());
}

std::string UploadRateText(int64_t bytesPerSecond) {
    return DownloaderFormat("UploadRateInfo", FormatRate(bytesPerSecond).c_str());
}

std::string UploadedText(int64_t bytes) {
    return DownloaderFormat("UploadedInfo", ByteCount(bytes).c_str());
}

std::string DownloadedText(int64_t bytes) {
    return DownloaderFormat("DownloadedInfo", ByteCount(bytes).c_str());
}

// The percentage is printed as given and not worked out from the two byte counts.
std::string CompletedText(int64_t doneBytes, int64_t totalBytes, int percent) {
    return DownloaderFormat("CompletedInfo", ByteCount(doneBytes).c_str(), ByteCount(totalBytes).c_str(),
                            percent);
}

std::string DownloaderErrorText(int kind) {
    // Indexed by kind, so the order matters. The null holds the place of kind 9, which has no text
    // of its own; removing it would shift "CouldNotWriteStorage" away from 10.
    static constexpr const char* kKeys[] = {
        "NoError",
        "InvalidResponseData",
        "InsufficientSpaceFree",
        "CouldNotConnectToTracker",
        "CouldNotInitializeStorage",
        "IOError2",
        "AlreadyRunning",
        "DownloadNotAuthorized",
        "MustBeAdmin",
        nullptr,
        "CouldNotWriteStorage",
    };
    // Handled ahead of the lookup because this text contains "%d", which DownloaderText would
    // leave unfilled. The number shown is always 0.
    if (kind == 5) return DownloaderFormat("IOError2", 0);
    // The range test must come first, as it keeps a negative or large kind from indexing outside
    // the array.
    if (kind >= 0 && kind <= 10 && kKeys[kind] != nullptr) return DownloaderText(kKeys[kind]);
    return DownloaderText("UnknownError") + std::to_string(kind);
}

}  // namespace Shared::BitTorrent
