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

    // ---- The same operations under the updating code's names -------------------------------
    // The priority files are the record's file table and the thresholds its speed table.

    void AddCdn(const std::string& id, const std::string& url) { AddServer(id, url); }
    void AddDataSet(int32_t red, int32_t yellow, int64_t speed) { AddThreshold(red, yellow, speed); }
    void SetValue(const std::string& name, const std::string& value) { SetSetting(name, value); }
    // Copies a setting; false, out untouched, when the document gave none.
    bool GetValue(const std::string& name, std::string* out) const;
    void AddFile(const std::string& prefix, const std::string& name, const std::string& hashText) {
        AddPriorityFile(prefix, name, hashText);
    }
    // The file table's entry, created empty (digest all zero) when absent.
    PriorityFile& FindFile(const std::string& prefix, const std::string& name);
    // With `first` the fastest threshold; otherwise the first one slower than the speed, else the
    // slowest. An empty table first gets the default (red -1, yellow and speed 2147483647).
    const Threshold& FindDataSet(int64_t speed, bool first);
    // Puts the (red, yellow) pair of FindDataSet into `bounds`; false, bounds untouched, when
    // they already start with that pair.
    bool SelectDataSet(int64_t speed, bool first, std::vector<int32_t>* bounds);

    // Reads the configuration document for the product code; true when the XML is well formed
    // and a "version" section of that product was found. Entries read before an XML error stay.
    bool Parse(const std::string& productCode);
    bool ParseConfigXml(const std::string& productCode) { return Parse(productCode); }
    // Brings the three texts up to date with their digests, then reads the document again for the
    // product code (Parse). Texts are fetched by the updating code; until then the stored ones stay.
    bool LoadTexts(const std::string& productCode);
    // Forgets what an earlier Parse took from the document (servers, thresholds, settings,
    // priority files), so that a document read again does not add its entries twice.
    void ClearDocumentEntries();

    // ---- Texts by digest and taking a fresh record over (ProductConfigTexts.cpp) -------------

    // Clears a text whose MD5 is not the digest, and the digest with it.
    static void VerifyText(std::string* text, uint8_t (&digest)[16]);
    // Drops cached texts that no longer match their digests (the document's digest is the one in
    // configUrl; a configUrl without one is cleared, so the document is fetched again), then Parse.
    bool VerifyCachedData(const std::string& productCode);
    // Downloads a text that must have the digest: a whole URL by itself, any other through the
    // record's server list. False, with the text empty, when that fails.
    bool DownloadText(std::string* text, const std::string& url, const uint8_t (&digest)[16]);
    // The document by the digest in configUrl, then Parse; false when either fails.
    bool LoadDocument(const std::string& productCode);
    bool LoadGameData(const std::string& url) { return DownloadText(&gameData, url, digests[kGameData]); }
    bool LoadThirdText(const std::string& url) { return DownloadText(&thirdText, url, digests[kThirdText]); }
    // The three texts (those with a digest) from their digests, then Parse.
    bool LoadTexts(const std::string& productCode, const std::string& thirdTextUrl,
                   const std::string& gameDataUrl);
    // Takes a freshly fetched record over: its server list, build, configuration URL and the
    // torrent and manifest digests; a text, and what was read from it, only where its digest differs.
    void TakeOver(ProductConfig& other);
    // "<code>-<build>-<MD5>.torrent" / ".mfil": the lower-cased product code, the build and the digest
    // as 32 upper-case hexadecimal digits.
    std::string GetTorrentName(const std::string& productCode) const;
    std::string GetManifestName(const std::string& productCode) const;
    // The first server's URL (empty without one) followed by the torrent name.
    std::string GetTorrentUrl(const std::string& productCode) const;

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

// The name the updating code knows the record by.
using ProductRemoteConfig = ProductConfig;

}  // namespace Agent
