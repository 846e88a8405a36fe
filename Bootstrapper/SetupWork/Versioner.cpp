/*
 * Posts three component versions to a patch address and turns the reply into a manifest address
 * and a build number. Check drives the work: Query has VersionReply send the records and keep the
 * split values of each answered one, the transfer code then becomes an exception or is let
 * through, and GetValue picks single values by position. The reply is kept between calls, so Find
 * answers from the last post.
 */
#include "Bootstrapper/SetupWork/Versioner.h"

#include <cstdlib>
#include <stdexcept>

#include "Bootstrapper/Setup/BootstrapperExceptions.h"
#include "Bootstrapper/Setup/ProductConfig.h"
#include "Bootstrapper/Setup/SetupLogWriter.h"
#include "Packages/URL/DownloadCallback.h"
#include "Packages/Version/ComponentRegistry.h"

namespace Bootstrapper {

namespace URL = Vexmoor::URL;

std::vector<std::string> SplitReplyValues(const std::string& text) {
    std::vector<std::string> values;
    size_t start = 0;
    // A text with n semicolons gives n + 1 values, empty ones included, so later values keep their
    // positions: ";;" gives three empty strings and "" gives one.
    for (;;) {
        const size_t end = text.find(';', start);
        std::string value = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // When a value is only spaces the search gives npos and the whole value is erased: "a;  "
        // yields "a" and "".
        value.erase(0, value.find_first_not_of(' ') == std::string::npos ? value.size()
                                                                         : value.find_first_not_of(' '));
        values.push_back(std::move(value));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return values;
}

bool VersionReply::Post(const std::vector<VersionRecord>& records, const std::string& address,
                        SetupLogWriter* log) {
    // Emptied before sending, so that after a failed post Find returns null and not the values of
    // an earlier reply.
    values_.clear();
    std::vector<Version::ComponentRecord> posted;
    for (const VersionRecord& r : records)
        posted.emplace_back(Version::FourCC(r.program.c_str()), Version::FourCC(r.component.c_str()),
                            std::string(), r.version);
    Version::ComponentRegistry registry(0);
    Version::ReplyMap replies;
    const bool ok = registry.PostVersions(address.c_str(), posted, &replies, [log](const char* line) {
        if (log != nullptr && line != nullptr) log->Write(line);
    });
    // Stored before the early return, because Check chooses its exception from this code after a
    // failed post.
    resultCode_ = registry.GetLastPostStatus();
    if (!ok) return false;
    for (const VersionRecord& r : records) {
        const auto found = replies.find(Version::ComponentRecord(
            Version::FourCC(r.program.c_str()), Version::FourCC(r.component.c_str()), {}, {}));
        // The key is the record as it was asked, version included, so Find must be given the same
        // three strings.
        if (found != replies.end()) values_[r] = SplitReplyValues(found->second);
    }
    return true;
}

const std::vector<std::string>* VersionReply::Find(const std::string& program, const std::string& component,
                                                   const std::string& version) const {
    const auto found = values_.find(VersionRecord{program, component, version});
    return found != values_.end() ? &found->second : nullptr;
}

std::vector<VersionRecord> Versioner::Records() {
    return {{"Orvl", "Mac", "1"}, {"Viza", "cdn", "1"}, {GetProgramCode(), "Mac", "1"}};
}

bool Versioner::Query(SetupLogWriter* log) {
    return reply_.Post(Records(), patchUrl_, log);
}

bool Versioner::GetValue(std::string* out, const std::vector<std::string>* list, uint32_t index,
                         SetupLogWriter* log) {
    // Find gives null for a record without an answer; that is an ordinary outcome and is not
    // logged.
    if (list == nullptr) return false;
    try {
        *out = list->at(index);
        return true;
    } catch (const std::out_of_range& e) {
        if (log != nullptr)
            log->Printf("Versioner caught string out of range exception using index: %u - %s", index,
                        e.what());
        return false;
    }
}

void Versioner::Check(std::string* manifestUrl, int32_t* latestBuild, SetupLogWriter* log) {
    // The returned bool is not needed here: the stored code decides below, and a failure with any
    // other code finds no values and leaves both outputs alone.
    Query(log);
    switch (reply_.GetResultCode()) {
        case URL::Failed:
        case URL::TimedOut:
        case URL::HostNotFound:
        case URL::NotConnected:
            throw BadConnectionException();
        case URL::NotFound:
        case URL::Forbidden:
        case URL::BadRequest:
            throw ServerErrorException();
        default:
            break;
    }
    const std::vector<std::string>* values = reply_.Find(GetProgramCode(), "Mac", "1");
    std::string text;
    if (GetValue(&text, values, 0, log)) *manifestUrl = text;
    if (GetValue(&text, values, 3, log)) *latestBuild = std::atoi(text.c_str());
}

}  // namespace Bootstrapper
