/*
 * Builds the XML statistics report as text appended to a string the caller owns; nothing is kept
 * here between calls. The writers have to be called in document order: WriteReportHeader empties
 * the string and opens the root element, the stats, web-seed and text writers add any number of
 * elements, and WriteReportFooter closes the root. That order is not checked. Times are passed in,
 * so the same arguments give the same bytes.
 */
#include "Agent/BitTorrent/StatsReport.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>

namespace Shared::BitTorrent {

namespace {

void Line(std::string* report, const std::string& text) {
    *report += text;
    *report += "\r\n";
}

void Value(std::string* report, const std::string& name, const std::string& value) {
    Line(report, "<" + name + ">" + value + "</" + name + ">");
}

// The session clock goes in unconverted: 5000000 is written as 5000000.
std::string Stamp(int64_t unixSeconds, int64_t clockMicroseconds) {
    return "timestamp=\"" + ReportTime(unixSeconds) + "\" ms=\"" + std::to_string(clockMicroseconds) + "\"";
}

}  // namespace

std::string ReportTime(int64_t unixSeconds) {
    const time_t seconds = static_cast<time_t>(unixSeconds);
    struct tm utc = {};
    gmtime_r(&seconds, &utc);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, so January 2010 arrives as 110 and 0 and is
    // written as 201001.
    std::snprintf(text, sizeof text, "%.4d%.2d%.2dT%.2d%.2d%.2d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::string EscapeReportText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // Where char is signed, byte 0x80 would be negative; the cast makes it 128, the number
        // written below.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "&quot;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                if (byte < 0x20 || byte >= 0x80)
                    out += "&#" + std::to_string(unsigned(byte)) + ";";
                else
                    out += c;
        }
    }
    return out;
}

void WriteReportHeader(std::string* report, const StatsIdentity& identity, int64_t unixSeconds,
                       int64_t clockMicroseconds) {
    // Whatever the string held is lost here, so a finished report must be taken out first.
    report->clear();
    Line(report, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>");
    Line(report, "<report version=\"1\">");
    Line(report, "<header " + Stamp(unixSeconds, clockMicroseconds) + ">");
    Value(report, "internal_ip", identity.internalAddress);
    Value(report, "external_ip", identity.externalAddress);
    Value(report, "torrent_hash", identity.infoHash);
    Value(report, "os_version", identity.operatingSystem);
    Value(report, "process", identity.process);
    Value(report, "build", identity.build);
    Value(report, "fingerprint", identity.fingerprint);
    if (!identity.sessionSettings.empty()) {
        Line(report, "<session_settings>");
        // Setting names become element names, so they have to be valid as such.
        for (const auto& [name, value] : identity.sessionSettings) Value(report, name, value);
        Line(report, "</session_settings>");
    }
    Line(report, "</header>");
}

void WriteStatsElement(std::string* report, const StatsFigures& f, int64_t unixSeconds,
                       int64_t clockMicroseconds) {
    std::string line = "<stats " + Stamp(unixSeconds, clockMicroseconds) + ">";
    // Readers can tell the figures apart only by position, so the order is part of the format;
    // each is followed by a comma, the last one too.
    for (const int64_t value :
         {f.downloadRate, f.uploadRate, f.downloaded, f.uploaded, f.directSeedBytes, f.peers, f.failedBytes})
        line += std::to_string(value) + ",";
    Line(report, line + "</stats>");
}

void WriteWebSeedElement(std::string* report, const WebSeedRow& row, int64_t unixSeconds,
                         int64_t clockMicroseconds) {
    std::string line =
        "<cdn_stats address=\"" + row.address + "\" " + Stamp(unixSeconds, clockMicroseconds) + ">";
    for (const int64_t value :
         {row.downloadRate, row.downloaded, row.requestIntervalMs, row.downloadLimit, row.downloadLimit})
        line += std::to_string(value) + ",";
    // Added apart from the loop because it is a uint32_t, and a braced list in a range-for needs a
    // single type.
    line += std::to_string(row.peerValue) + ",";
    Line(report, line + "</cdn_stats>");
}

// The kind serves as the name of both tags and is written as given; only the text is escaped.
void WriteTextElement(std::string* report, const char* kind, const std::string& text, int64_t unixSeconds) {
    Line(report, std::string("<") + kind + " timestamp=\"" + ReportTime(unixSeconds) + "\">" +
                     EscapeReportText(text) + "</" + kind + ">");
}

void WriteReportFooter(std::string* report, const std::string& reason, const std::string& externalAddress,
                       int64_t unixSeconds, int64_t clockMicroseconds) {
    Line(report, "<footer " + Stamp(unixSeconds, clockMicroseconds) + ">");
    Value(report, "reason", reason);
    Value(report, "external_ip", externalAddress);
    Line(report, "</footer>");
    // Closes the root element, so nothing may be appended until a new header starts the string
    // afresh.
    Line(report, "</report>");
}

}  // namespace Shared::BitTorrent
