#include "Agent/Products/ProductConfig.h"

#include "Agent/Util/Regex.h"
#include "System/Hash/Hash.h"

namespace Agent {

ProductConfig::ProductConfig() : serverList(new Vexmoor::URL::ServerList) {
    serverList->AddRef();
}

ProductConfig::~ProductConfig() {
    serverList->Release();
}

void ProductConfig::AddServer(const std::string& id, const std::string& url) {
    Server server{id, url};
    if (server.url.empty() || server.url.back() != '/') server.url += '/';
    servers.push_back(std::move(server));
}

void ProductConfig::AddThreshold(int32_t red, int32_t yellow, int64_t speed) {
    auto at = thresholds.begin();
    while (at != thresholds.end() && at->speed >= speed) ++at;
    thresholds.insert(at, Threshold{red, yellow, speed});
}

uint64_t ProductConfig::PriorityFileKey(const std::string& product, const std::string& type) {
    return Vexmoor::String::HashFNV64((product + type).c_str());
}

void ProductConfig::AddPriorityFile(const std::string& product, const std::string& type,
                                    const std::string& url) {
    PriorityFile entry;
    if (!Util::ExtractMD5(url.c_str(), entry.digest)) return;
    entry.url = (servers.empty() ? std::string() : servers.front().url) + url;
    entry.relativeUrl = url;
    priorityFiles[PriorityFileKey(product, type)] = std::move(entry);
}

bool ProductConfig::LoadTexts(const std::string& productCode) {
    if (document.empty()) return false;
    ClearDocumentEntries();
    return Parse(productCode);
}

void ProductConfig::ClearDocumentEntries() {
    servers.clear();
    thresholds.clear();
    settings.clear();
    priorityFiles.clear();
}

void ProductConfig::SetSetting(const std::string& name, const std::string& value) {
    settings[name] = value;
}

}  // namespace Agent
