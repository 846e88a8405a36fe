// A product's configuration record: the digests of the texts the Agent loads for it, those texts,
// and what its XML configuration document says for the product (download servers, speed
// thresholds, settings, priority files of each product and data type).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Packages/URL/ServerList.h"
#include "System/Lock/RefCounted.h"

namespace Agent {

class ProductConfig {
public:
    struct Server {
        std::string id;
        std::string url;  // always ends with "/"
    };
    struct Threshold {
        int32_t red = 0;
        int32_t yellow = 0;
        int64_t speed = 0;
    };
    struct PriorityFile {
        uint8_t digest[16] = {};
        std::string url;          // the first server's URL, then the relative one
        std::string relativeUrl;  // as the document gives it
    };
    // The digests, in their order.
    enum Digest {
        kTorrent = 0,
        kManifest = 1,
        kThirdText = 2,
        kGameData = 3,
        kDocument = 4,
        kDigestCount = 5
    };

    ProductConfig();
    ~ProductConfig();
    ProductConfig(const ProductConfig&) = delete;
    ProductConfig& operator=(const ProductConfig&) = delete;

    // Appends a server entry; a URL that does not end with "/" gets one.
    void AddServer(const std::string& id, const std::string& url);
    // Inserts before the first threshold of a lower speed: highest speed first, equal ones in order.
    void AddThreshold(int32_t red, int32_t yellow, int64_t speed);
    // Stored only when the URL holds 32 hexadecimal digits (the file's digest); keyed by
    // `PriorityFileKey` and prefixed with the URL of the first server entry at this moment.
    void AddPriorityFile(const std::string& product, const std::string& type, const std::string& url);
    void SetSetting(const std::string& name, const std::string& value);

    // Reads the configuration document for the product code; true when the XML is well formed
    // and a "version" section of that product was found. Entries read before an XML error stay.
    bool Parse(const std::string& productCode);
    // Brings the three texts up to date with their digests, then reads the document again for the
    // product code (Parse). Texts are fetched by the updating code; until then the stored ones stay.
    bool LoadTexts(const std::string& productCode);
    // Forgets what an earlier Parse took from the document (servers, thresholds, settings,
    // priority files), so that a document read again does not add its entries twice.
    void ClearDocumentEntries();

    static uint64_t PriorityFileKey(const std::string& product, const std::string& type);

    std::string configUrl;
    uint8_t digests[kDigestCount][16] = {};
    int32_t build = 0;
    std::string document;
    std::string gameData;
    std::string thirdText;
    std::map<std::string, std::string> settings;
    std::vector<Server> servers;
    Vexmoor::URL::ServerList* serverList;  // one reference held by the record
    std::map<uint64_t, PriorityFile> priorityFiles;
    std::vector<Threshold> thresholds;
};

}  // namespace Agent
