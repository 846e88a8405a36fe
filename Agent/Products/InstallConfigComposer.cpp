#include "Agent/Products/InstallConfigComposer.h"

#include "Agent/Download/HttpDownload.h"
#include "Agent/Products/GameData.h"
#include "Agent/Products/RemoteVersioner.h"
#include "Packages/URL/ServerList.h"
#include "System/Jobs/Job.h"

namespace Agent {
namespace {

bool IsZero(const uint8_t (&digest)[16]) {
    for (uint8_t byte : digest)
        if (byte) return false;
    return true;
}

// The blob's text by its digest; 0, 2212 or 2311.
int32_t FetchBlob(const std::string& url, const uint8_t (&digest)[16], ::Json::Object* out) {
    std::string text;
    Vexmoor::URL::ServerURL split(url.c_str());
    if (!SyncToString(&text, digest, split.List(), split.Path().c_str(), nullptr) || text.empty())
        return 2212;
    ::Json::Element document;
    if (!::Json::Parse(text, document) || !document.IsObject()) return 2311;
    *out = document.AsObject();
    return 0;
}

}  // namespace

::Json::Object InstallConfigComposer::Compose(const ::Json::Object& source) const {
    return SelectGameData(dataSets_, source);
}

int32_t InstallConfigComposer::ComposeFromInstructions(::Json::Object* out) const {
    Vexmoor::Jobs::RefPtr<InstructionsVersioner> versioner(new InstructionsVersioner(patchUrl_, product_));
    if (!versioner->Fetch()) return 2220;
    if (versioner->installBlobUrl.empty() || versioner->gameBlobUrl.empty() ||
        IsZero(versioner->installMd5) || IsZero(versioner->gameMd5))
        return 2211;
    ::Json::Object install, game;
    if (const int32_t code = FetchBlob(versioner->installBlobUrl, versioner->installMd5, &install))
        return code;
    if (const int32_t code = FetchBlob(versioner->gameBlobUrl, versioner->gameMd5, &game)) return code;
    ::Json::Object merged = Compose(install);
    for (const ::Json::Member& member : Compose(game)) merged[member.name] = member.value;
    if (merged.Find("patch_url") == nullptr) merged["patch_url"] = ::Json::Element(patchUrl_);
    *out = std::move(merged);
    return 0;
}

}  // namespace Agent
