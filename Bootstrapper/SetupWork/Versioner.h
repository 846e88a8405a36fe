// The question put to the patch service before anything is extracted: three version records
// posted, and for the setup's own record the manifest address and build of the newest setup.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace Bootstrapper {

class SetupLogWriter;

// A reply text cut at every ';', each value without its leading spaces (trailing ones stay).
std::vector<std::string> SplitReplyValues(const std::string& text);

struct VersionRecord {
    std::string program, component, version;
    friend bool operator<(const VersionRecord& a, const VersionRecord& b) {
        return std::tie(a.program, a.component, a.version) < std::tie(b.program, b.component, b.version);
    }
};

class VersionReply {
public:
    // Posts the records; each reply line goes to the log. False when the post failed.
    bool Post(const std::vector<VersionRecord>& records, const std::string& address, SetupLogWriter* log);
    // The values of a record, null when the reply had none for it.
    const std::vector<std::string>* Find(const std::string& program, const std::string& component,
                                         const std::string& version) const;
    // The transfer result of the last post (the URL layer's codes).
    int32_t GetResultCode() const { return resultCode_; }

private:
    std::map<VersionRecord, std::vector<std::string>> values_;
    int32_t resultCode_ = 0;
};

class Versioner {
public:
    explicit Versioner(std::string patchUrl) : patchUrl_(std::move(patchUrl)) {}

    // Asks the service; a connection failure throws BadConnectionException, a refusal by the
    // server ServerErrorException. Values the reply lacks leave the outputs unchanged.
    void Check(std::string* manifestUrl, int32_t* latestBuild, SetupLogWriter* log);
    bool Query(SetupLogWriter* log);
    // False for a missing list, and (logged) for an index past its end.
    static bool GetValue(std::string* out, const std::vector<std::string>* list, uint32_t index,
                         SetupLogWriter* log);
    // The three records, in the order they are sent.
    static std::vector<VersionRecord> Records();

    const VersionReply& Reply() const { return reply_; }

private:
    std::string patchUrl_;
    VersionReply reply_;
};

}  // namespace Bootstrapper
