// The streaming instructions of a product and the manifest configuration text built from them.
// The patch service's version reply names, for a product, "address;torrent MD5;manifest MD5;build";
// the document at the address (XML) lists the servers and, per product, thresholds, settings and
// priority files; the manifest configuration text names the servers and the partial manifest.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace Version {
class ComponentRegistry;
}

struct InstructionThreshold {
    int64_t red = 0;
    int64_t yellow = 0;
    int64_t speed = 0;
    int64_t trialRed = 0;
};

struct InstructionServer {
    std::string id;
    std::string url;  // always ends in "/"
};

class InstructionData {
public:
    // Base URL of the server chosen for this record (chosen once, at random among several);
    // the empty text when the instructions listed none.
    std::string PickServerUrl();
    // The option's value; the empty text when absent.
    std::string Option(const std::string& name) const;
    std::string EnableDynamicLocale() const { return Option("enabledynamiclocale"); }
    std::string LocaleSet() const { return Option("localeset"); }
    std::string PatchApplicationStage() const { return Option("patchapplicationstage"); }
    std::string EnableBackgroundDownload() const { return Option("enablebgdownload"); }
    // The first four characters of the product code in lower case.
    std::string ProductPrefix() const;
    // prefix-build-digest.torrent / prefix-build-digest.mfil
    std::string TorrentFileName() const;
    std::string PartialManifestName() const;
    std::string TorrentUrl() { return PickServerUrl() + TorrentFileName(); }
    std::string BaselineUrl(const std::string& name) { return PickServerUrl() + Option("baseline-" + name); }
    // The chosen server followed by the stored URL; the empty text when none is stored.
    std::string PriorityFileUrl(const std::string& product, const std::string& type);
    std::string PriorityFileDigest(const std::string& product, const std::string& type) const;
    const std::string& TorrentDigestText() const { return torrentDigest; }
    const std::string& ManifestDigestText() const { return manifestDigest; }
    // The torrent digest text as 16 bytes; zero bytes when it is not 32 hexadecimal digits.
    void TorrentDigest(uint8_t (&out)[16]) const;
    // (minimum, maximum) listening ports: "PortRangeMax" or 6999, "PortRangeMin" or 6881, the
    // minimum never above the maximum.
    std::pair<int32_t, int32_t> PortRange() const;
    // peak = max(sample, peak * 90 / 100); the new peak.
    int64_t TrackPeakSpeed(int64_t sample);

    // Key of the priority-file maps: product and type joined, lower case, at most 63 characters.
    static std::string PriorityKey(const std::string& product, const std::string& type);

    std::string productCode;
    std::vector<InstructionThreshold> thresholds;
    std::map<std::string, std::string> priorityFileUrls;
    std::map<std::string, std::string> priorityFileDigests;
    std::map<std::string, std::string> options;
    int64_t peakSpeed = -1;
    std::vector<InstructionServer> servers;
    std::string build;
    std::string instructionsAddress;
    std::string manifestDigest;
    std::string torrentDigest;
    int32_t serverIndex = -1;

private:
    std::minstd_rand random_;
};

// Reads an instructions document into `data` (servers, thresholds, options, priority files of
// data.productCode). On a document that is not well-formed XML, or declares entities, nothing
// of it is kept and the result is false.
bool ParseInstructionDocument(std::string_view text, InstructionData* data);

// One version record: its text cut at each ";", leading blanks of each part removed.
std::vector<std::string> SplitVersionRecord(std::string_view text);

// A version request of the patch service: (program, component, a text, a variant).
struct VersionRequest {
    std::string program;
    std::string component;
    std::string text;
    std::string variant;
    friend bool operator<(const VersionRequest& a, const VersionRequest& b) {
        return std::tie(a.program, a.component, a.text, a.variant) <
               std::tie(b.program, b.component, b.text, b.variant);
    }
};

// Posts a version query: fills `replies` with one text per answered request; false when no
// reply could be obtained.
using VersionSource =
    std::function<bool(const std::string& patchUrl, const std::vector<VersionRequest>& requests,
                       std::map<VersionRequest, std::string>* replies)>;
// The version post of a component registry as a version source.
VersionSource RegistryVersionSource(Version::ComponentRegistry* registry);

class StreamingInstructions {
public:
    static std::unique_ptr<StreamingInstructions> Create(VersionSource source, std::string productCode);

    // Empties the version records, posts the query and keeps every reply split into parts.
    bool QueryVersions(const std::vector<VersionRequest>& requests, const std::string& patchUrl);
    // True when the product's record exists with exactly four parts; fetches and reads the
    // instructions document once (a failed fetch or read is tried again by the next load).
    bool Load(const std::string& productCode, const std::string& component, const std::string& variant);
    // Load, then the manifest configuration text (CR LF lines) into *out; false leaves it alone.
    bool WriteManifestText(const std::string& productCode, const std::string& component,
                           const std::string& variant, std::string* out);
    // The same text under the installer's name.
    bool WriteDirectManifest(const std::string& productCode, const std::string& component,
                             const std::string& variant, std::string* out) {
        return WriteManifestText(productCode, component, variant, out);
    }

    InstructionData& data() { return data_; }
    bool loaded() const { return loaded_; }
    const std::map<VersionRequest, std::vector<std::string>>& versionRecords() const { return records_; }

private:
    StreamingInstructions(VersionSource source, std::string productCode);

    VersionSource source_;
    InstructionData data_;
    bool loaded_ = false;
    std::map<VersionRequest, std::vector<std::string>> records_;
};

// The installer's name for the record: the patch-manifest source of one product.
using PatchManifestSource = StreamingInstructions;

// Attempts and pause of the instructions download.
inline constexpr int kInstructionFetchAttempts = 10;
inline constexpr uint32_t kInstructionFetchPauseMs = 100;
inline constexpr int32_t kInstructionFetchTimeoutMs = 60000;

// The manifest configuration text: "version=2", a server and a tab-indented location line per
// server, then "manifest_partial=" and the name without a line end. `lineEnd` is "\r\n" or "\n".
std::string MakeManifestText(const std::vector<InstructionServer>& servers, const std::string& partialName,
                             const char* lineEnd);

// How the pause between attempts is taken (the clock's sleep unless a test put another in place).
void SetInstructionSleepForTesting(void (*sleep)(uint32_t milliseconds));
