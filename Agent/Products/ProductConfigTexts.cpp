// The texts of a configuration record, loaded and kept by their MD5 digests.
#include <cctype>
#include <cstring>
#include <utility>

#include "Agent/Download/HttpDownload.h"
#include "Agent/Products/ProductConfig.h"
#include "Agent/Util/Regex.h"
#include "Packages/URL/ServerList.h"
#include "System/Hash/MD5.h"

namespace Agent {
namespace {

bool IsZero(const uint8_t (&digest)[16]) {
    for (uint8_t byte : digest)
        if (byte) return false;
    return true;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

void ProductConfig::VerifyText(std::string* text, uint8_t (&digest)[16]) {
    uint8_t actual[16];
    MD5Digest(text->data(), text->size(), actual);
    if (std::memcmp(actual, digest, 16) == 0) return;
    text->clear();
    std::memset(digest, 0, 16);
}

bool ProductConfig::VerifyCachedData(const std::string& productCode) {
    VerifyText(&thirdText, digests[kThirdText]);
    VerifyText(&gameData, digests[kGameData]);
    uint8_t fromUrl[16];
    if (Util::ExtractMD5(configUrl.c_str(), fromUrl)) {
        std::memcpy(digests[kDocument], fromUrl, 16);
        VerifyText(&document, digests[kDocument]);
    }
    if (IsZero(digests[kDocument])) configUrl.clear();
    ClearDocumentEntries();
    return ParseConfigXml(productCode);
}

bool ProductConfig::DownloadText(std::string* text, const std::string& url, const uint8_t (&digest)[16]) {
    text->clear();
    bool ok = false;
    if (url.find("://") != std::string::npos) {
        Vexmoor::URL::ServerURL split(url.c_str());
        ok = SyncToString(text, digest, split.List(), split.Path().c_str(), nullptr);
    } else if (!url.empty()) {
        ok = SyncToString(text, digest, serverList, url.c_str(), nullptr);
    }
    if (!ok) text->clear();
    return ok;
}

bool ProductConfig::LoadDocument(const std::string& productCode) {
    Util::ExtractMD5(configUrl.c_str(), digests[kDocument]);
    if (!DownloadText(&document, configUrl, digests[kDocument])) return false;
    ClearDocumentEntries();
    return ParseConfigXml(productCode);
}

bool ProductConfig::LoadTexts(const std::string& productCode, const std::string& thirdTextUrl,
                              const std::string& gameDataUrl) {
    bool ok = true;
    if (!IsZero(digests[kThirdText])) ok = LoadThirdText(thirdTextUrl) && ok;
    if (!IsZero(digests[kGameData])) ok = LoadGameData(gameDataUrl) && ok;
    return LoadDocument(productCode) && ok;
}

void ProductConfig::TakeOver(ProductConfig& other) {
    std::swap(serverList, other.serverList);
    build = other.build;
    configUrl = other.configUrl;
    std::memcpy(digests[kTorrent], other.digests[kTorrent], 16);
    std::memcpy(digests[kManifest], other.digests[kManifest], 16);
    if (std::memcmp(digests[kDocument], other.digests[kDocument], 16) != 0) {
        std::memcpy(digests[kDocument], other.digests[kDocument], 16);
        std::swap(document, other.document);
        std::swap(settings, other.settings);
        std::swap(thresholds, other.thresholds);
        std::swap(priorityFiles, other.priorityFiles);
        std::swap(servers, other.servers);
    }
    if (std::memcmp(digests[kThirdText], other.digests[kThirdText], 16) != 0) {
        std::memcpy(digests[kThirdText], other.digests[kThirdText], 16);
        std::swap(thirdText, other.thirdText);
    }
    if (std::memcmp(digests[kGameData], other.digests[kGameData], 16) != 0) {
        std::memcpy(digests[kGameData], other.digests[kGameData], 16);
        std::swap(gameData, other.gameData);
    }
}

std::string ProductConfig::GetTorrentName(const std::string& productCode) const {
    return Lower(productCode) + "-" + std::to_string(build) + "-" + DigestText(digests[kTorrent]) +
           ".torrent";
}

std::string ProductConfig::GetManifestName(const std::string& productCode) const {
    return Lower(productCode) + "-" + std::to_string(build) + "-" + DigestText(digests[kManifest]) + ".mfil";
}

std::string ProductConfig::GetTorrentUrl(const std::string& productCode) const {
    return (servers.empty() ? std::string() : servers.front().url) + GetTorrentName(productCode);
}

}  // namespace Agent
