// Loads an indirect manifest whose documents are served from memory: the
// top document is fetched from a server, and its "manifest" and
// "manifest_partial" lines fetch further documents the same way, so that
// nesting, its bounds and loops, the digest in a document's name and the
// locations a downloaded document may name are all reached without a network.
//
// Input: documents separated by "\n%%\n". A path whose file name is
// "d<digit>.mfil" gets that document (d0 is the top); any other path gets the
// first document whose MD5 (lower-case hex) it contains, or a failed download.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzScratch.h"
#include "Packages/Streaming/Manifest.h"
#include "Packages/Streaming/ManifestLoad.h"
#include "System/File/FileError.h"
#include "System/Hash/MD5.h"
#include "System/Time/Clock.h"

namespace {

std::string HexDigest(const std::string& text) {
    uint8_t digest[16];
    MD5Digest(text.data(), text.size(), digest);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

class MemoryDownloads : public Vexmoor::Streaming::ManifestDownloader {
public:
    bool Download(const std::vector<std::string>&, const std::string& path,
                  Vexmoor::Streaming::ManifestDownload* download) override {
        // Every failed attempt is retried with waits; the clock is fake, but keep runs short.
        if (++attempts > 64) return false;
        const size_t slash = path.find_last_of('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        int pick = -1;
        if (name.size() == 7 && name[0] == 'd' && name[1] >= '0' && name[1] <= '9' &&
            name.substr(2) == ".mfil") {
            pick = name[1] - '0';
        } else {
            for (size_t i = 0; i < digests.size() && pick < 0; ++i) {
                if (path.find(digests[i]) != std::string::npos) pick = int(i);
            }
        }
        if (pick < 0 || size_t(pick) >= documents.size()) {
            download->result = 3;
            return true;
        }
        download->result = 0;
        download->body = documents[size_t(pick)];
        return true;
    }
    std::vector<std::string> documents, digests;
    int attempts = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Vexmoor::Streaming;
    static MemoryDownloads downloads;
    SetManifestDownloader(&downloads);
    static Vexmoor::Time::FakeClock clock;
    static Vexmoor::Time::ScopedClockSource scoped(clock);
    static const std::string folder = Fuzz::Scratch("vexmoor-manifest-indirect-fuzz");
    if (folder.empty() || size > (1u << 16)) return 0;

    const std::string text(reinterpret_cast<const char*>(data), size);
    static const std::string kSeparator = "\n%%\n";
    downloads.documents.clear();
    downloads.digests.clear();
    downloads.attempts = 0;
    for (size_t at = 0;;) {
        const size_t end = text.find(kSeparator, at);
        downloads.documents.push_back(
            text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        downloads.digests.push_back(HexDigest(downloads.documents.back()));
        if (end == std::string::npos || downloads.documents.size() == 10) break;
        at = end + kSeparator.size();
    }

    ManifestInfo manifest;
    manifest.baseDirectory = folder + "/base";
    if (ReadIndirectFromURL(&manifest, "http://127.0.0.1/m/d0.mfil")) {
        ResolveManifest(&manifest);
        WriteDirectFile(&manifest, (folder + "/out.manifest").c_str());
    }
    Vexmoor::File::SetErrorChain(nullptr);
    return 0;
}
