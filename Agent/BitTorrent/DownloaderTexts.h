// The BitTorrent downloader's texts: its text table (English only, since the
// Agent never changes the table's language) and the number, address and error
// texts that status snapshots, peer rows and the download engine show.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "System/Locale/TextTable.h"

namespace Shared::BitTorrent {

// The downloader's table ("enUS"). It also holds the unit texts that
// FormatByteCount reads, so an application may install it as its own table.
const Vexmoor::Locale::TextTable& DownloaderTextTable();

// The text of a key, or the key in braces ("{Key}") when the table has none.
std::string DownloaderText(std::string_view key);

// The text of a key used as a printf format with the arguments; at most 1023
// characters.
std::string DownloaderFormat(std::string_view key, ...);

// A rate in bytes per second: kilobytes up to 1 MiB/s (negative rates
// included), megabytes above, both "%0.2f", followed by "/s".
std::string FormatRate(int64_t bytesPerSecond);

// Bytes 32 to 126 stand for themselves (with fileSafe, except " * / : < > ? \ |);
// every other byte is written as lowercase hexadecimal of its signed value
// widened to 64 bits, so 0x05 gives "5" and 0x80 "ffffffffffffff80".
std::string PrintableText(std::string_view bytes, bool fileSafe);

// "Download Hash: %s" when labelled, otherwise the hash itself.
std::string DownloadHashInfoText(std::string_view hash, bool labelled);
// The address cut to 31 characters, bare when plain, else "Public Address: %s".
std::string PublicAddressText(std::string_view address, bool plain);
// "address:port" cut to 31 characters (empty for an empty address), bare when
// plain, else "Local Address: %s".
std::string LocalAddressText(std::string_view address, int port, bool plain);
// "Peer ID: " and the printable form of the 20-byte peer id.
std::string PeerIdText(std::string_view peerId);
std::string DownloadRateText(int64_t bytesPerSecond);
std::string UploadRateText(int64_t bytesPerSecond);
std::string UploadedText(int64_t bytes);
std::string DownloadedText(int64_t bytes);
// "Completed: <done> of <total> (<percent>%)".
std::string CompletedText(int64_t doneBytes, int64_t totalBytes, int percent);

// The text of a download error kind (0 to 10); an unknown kind gives
// "An unknown error has occurred:" followed by the kind in decimal.
std::string DownloaderErrorText(int kind);

}  // namespace Shared::BitTorrent
