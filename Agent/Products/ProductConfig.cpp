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

bool ProductConfig::GetValue(const std::string& name, std::string* out) const {
    const auto found = settings.find(name);
    if (found == settings.end()) return false;
    *out = found->second;
    return true;
}

ProductConfig::PriorityFile& ProductConfig::FindFile(const std::string& prefix, const std::string& name) {
    return priorityFiles[PriorityFileKey(prefix, name)];
}

const ProductConfig::Threshold& ProductConfig::FindDataSet(int64_t speed, bool first) {
    if (thresholds.empty()) thresholds.push_back(Threshold{-1, 2147483647, 2147483647});
    if (first) return thresholds.front();
    for (const Threshold& threshold : thresholds)
        if (threshold.speed < speed) return threshold;
    return thresholds.back();
}

bool ProductConfig::SelectDataSet(int64_t speed, bool first, std::vector<int32_t>* bounds) {
    const Threshold& chosen = FindDataSet(speed, first);
    if (bounds->size() >= 2 && (*bounds)[0] == chosen.red && (*bounds)[1] == chosen.yellow) return false;
    bounds->assign({chosen.red, chosen.yellow});
    return true;
}

void ProductConfig::SetSetting(const std::string& name, const std::string& value) {
    settings[name] = value;
}

}  // namespace Agent
