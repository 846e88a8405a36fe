// The XML statistics report of the BitTorrent session: a header naming the torrent and the
// session, statistics and web-seed snapshots, errors and messages, and a footer with the reason of
// the submission. Every line ends with CR LF; the writers below append to a report text.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Shared::BitTorrent {

// What the session says of itself when a report starts or ends.
struct StatsIdentity {
    std::string internalAddress;
    std::string externalAddress;
    std::string infoHash;  // 40 lower-case hexadecimal characters
    std::string operatingSystem;
    std::string process;
    std::string build;
    std::string fingerprint;  // the peer id, 40 lower-case hexadecimal characters
    // The session settings block, in order: (name, value as text); empty writes no block.
    std::vector<std::pair<std::string, std::string>> sessionSettings;
};

// One snapshot of the session's traffic.
struct StatsFigures {
    int64_t downloadRate = 0, uploadRate = 0;
    int64_t downloaded = 0, uploaded = 0;
    int64_t directSeedBytes = 0;
    int64_t peers = 0;
    int64_t failedBytes = 0;
};

// One web-seed connection of a snapshot.
struct WebSeedRow {
    std::string address;
    int64_t downloadRate = 0;
    int64_t downloaded = 0;
    int64_t requestIntervalMs = 0;
    int64_t downloadLimit = 0;
    uint32_t peerValue = 0;
};

// "YYYYMMDDTHHMMSS" of a UTC time in seconds since 1970.
std::string ReportTime(int64_t unixSeconds);
// The text with '"', '&', '\'', '<', '>' as entities and every byte below 0x20 or from 0x80 up
// as "&#<decimal>;".
std::string EscapeReportText(const std::string& text);

// Starts the report afresh: the XML declaration, "<report version=\"1\">" and the header.
void WriteReportHeader(std::string* report, const StatsIdentity& identity, int64_t unixSeconds,
                       int64_t clockMicroseconds);
void WriteStatsElement(std::string* report, const StatsFigures& figures, int64_t unixSeconds,
                       int64_t clockMicroseconds);
void WriteWebSeedElement(std::string* report, const WebSeedRow& row, int64_t unixSeconds,
                         int64_t clockMicroseconds);
// `kind` is "error" or "message".
void WriteTextElement(std::string* report, const char* kind, const std::string& text, int64_t unixSeconds);
void WriteReportFooter(std::string* report, const std::string& reason, const std::string& externalAddress,
                       int64_t unixSeconds, int64_t clockMicroseconds);

}  // namespace Shared::BitTorrent
