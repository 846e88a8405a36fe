// Fuzzes the streaming manifest reader: parse arbitrary text, link the items
// and write the result back. Nested downloads fail at once (no downloader)
// (nothing is downloaded) and their waits run on a fake clock.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzScratch.h"
#include "Packages/Streaming/Manifest.h"
#include "Packages/Streaming/ManifestLoad.h"
#include "System/File/FileError.h"
#include "System/Time/Clock.h"

namespace {

// Nested downloads never leave the process.
class NoDownloads : public Vexmoor::Streaming::ManifestDownloader {
public:
    bool Download(const std::vector<std::string>&, const std::string&,
                  Vexmoor::Streaming::ManifestDownload*) override {
        return false;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Vexmoor::Streaming;
    static NoDownloads none;
    SetManifestDownloader(&none);
    static Vexmoor::Time::FakeClock clock;
    static Vexmoor::Time::ScopedClockSource scoped(clock);
    static const std::string out = Fuzz::Scratch("vexmoor-manifest-fuzz") + "/out.manifest";
    if (size > (1u << 16)) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    ManifestInfo manifest;
    manifest.baseDirectory = Fuzz::Scratch("vexmoor-manifest-fuzz") + "/base";
    if (ManifestInfo::ReadDirectFileFromBuffer(&manifest, text.data(), text.size())) {
        ResolveManifest(&manifest);
        WriteDirectFile(&manifest, out.c_str());
    }
    Vexmoor::File::SetErrorChain(nullptr);
    return 0;
}
