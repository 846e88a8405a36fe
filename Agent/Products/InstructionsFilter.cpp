#include "Agent/Products/InstructionsFilter.h"

#include <algorithm>
#include <cctype>

#include "Agent/Download/HttpDownload.h"
#include "Agent/Products/RemoteVersioner.h"
#include "Agent/Util/Regex.h"
#include "Packages/URL/ServerList.h"
#include "System/Jobs/Job.h"

namespace Agent {
namespace {

std::vector<std::string> Lowered(std::vector<std::string> words) {
    for (std::string& word : words)
        for (char& c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
    return words;
}

// The blob's text, checked against the digest its URL carries.
bool FetchBlob(const std::string& url, const std::string& alternatives, std::string* text, int32_t* error) {
    uint8_t digest[16];
    if (!Util::ExtractMD5(url.c_str(), digest)) {
        *error = 2214;
        return false;
    }
    Vexmoor::URL::ServerListURL split(url.c_str(), alternatives.c_str());
    if (!SyncToString(text, digest, split.List(), split.Path().c_str(), nullptr)) {
        *error = 2211;
        return false;
    }
    return true;
}

}  // namespace

::Json::Object MergeJsonObjects(const ::Json::Object& first, const ::Json::Object& second) {
    ::Json::Object result = second;
    for (const ::Json::Member& member : first) {
        ::Json::Element& slot = result[member.name];
        if (member.value.IsObject()) {
            const ::Json::Object inner = slot.IsObject() ? slot.AsObject() : ::Json::Object();
            slot = ::Json::Element(MergeJsonObjects(member.value.AsObject(), inner));
        } else if (member.value.IsArray() && slot.IsArray()) {
            ::Json::Array& joined = slot.MakeArray();
            const ::Json::Array& more = member.value.AsArray();
            joined.insert(joined.end(), more.begin(), more.end());
        } else {
            slot = member.value;
        }
    }
    return result;
}

InstructionsFilter::InstructionsFilter(std::vector<std::string> words) : words_(Lowered(std::move(words))) {}

InstructionsFilter::InstructionsFilter(std::string patchUrl, std::string product,
                                       std::vector<std::string> words)
    : patchUrl_(std::move(patchUrl)), product_(std::move(product)), words_(Lowered(std::move(words))) {}

::Json::Object InstructionsFilter::Filter(const ::Json::Object& document) {
    const ::Json::Element* all = document.Find("all");
    if (all != nullptr && all->IsObject()) {
        for (const char* word : {"all", "media", "platform"}) words_.emplace_back(word);
        ::Json::Object result;
        Collect(document, &result);
        return result;
    }
    const ::Json::Element* config = document.Find("config");
    return config != nullptr && config->IsObject() ? config->AsObject() : ::Json::Object();
}

void InstructionsFilter::Collect(const ::Json::Object& object, ::Json::Object* result) const {
    for (const ::Json::Member& member : object) {
        if (!member.value.IsObject()) continue;
        if (std::find(words_.begin(), words_.end(), member.name) == words_.end()) continue;
        const ::Json::Object& branch = member.value.AsObject();
        const ::Json::Element* config = branch.Find("config");
        if (config != nullptr && config->IsObject()) *result = MergeJsonObjects(config->AsObject(), *result);
        Collect(branch, result);
    }
}

bool InstructionsFilter::FetchBlobs(const InstructionsVersioner& versioner, std::string* install,
                                    std::string* game, int32_t* error) {
    *error = 2211;
    if (versioner.installBlobUrl.empty()) return false;
    if (!FetchBlob(versioner.installBlobUrl, versioner.cdnList, install, error)) return false;
    return FetchBlob(versioner.gameBlobUrl, versioner.cdnList, game, error);
}

bool InstructionsFilter::Run(::Json::Object* out, int32_t* error) {
    if (patchUrl_.empty() || product_.empty()) return false;
    Vexmoor::Jobs::RefPtr<InstructionsVersioner> versioner(new InstructionsVersioner(patchUrl_, product_));
    (void)versioner->Fetch();  // a failed query leaves the blob URLs empty, and the fetch below fails
    std::string installText, gameText;
    if (!FetchBlobs(*versioner, &installText, &gameText, error)) return false;
    ::Json::Element install, game;
    if (!::Json::Parse(installText, install) || !install.IsObject()) return false;
    if (!::Json::Parse(gameText, game) || !game.IsObject()) return false;
    const ::Json::Object installConfig = Filter(install.AsObject());
    ::Json::Object merged = MergeJsonObjects(installConfig, Filter(game.AsObject()));
    if (merged.Find("patch_url") == nullptr) merged["patch_url"] = ::Json::Element(patchUrl_);
    *out = std::move(merged);
    return true;
}

}  // namespace Agent
