// File versions as bundles give them: the input is a version text, and the Info.plist of a bundle
// in the target's scratch folder, whose "VexmoorFileVersion" and "CFBundleVersion" the version
// readers take apart into buffers of the smallest sizes they accept.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "FuzzScratch.h"
#include "Packages/Version/FileVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Version::FileVersion parsed = Version::ParseFileVersion(text.c_str());
    if (parsed.IsValid() && Version::ParseFileVersion(parsed.ToString().c_str()) != parsed) __builtin_trap();

    const std::string& scratch = Fuzz::Scratch("vexmoor-version-fuzz");
    if (scratch.empty()) return 0;
    const std::string bundle = scratch + "/Game.app";
    ::mkdir(bundle.c_str(), 0700);
    ::mkdir((bundle + "/Contents").c_str(), 0700);
    std::ofstream(bundle + "/Contents/Info.plist", std::ios::binary | std::ios::trunc) << text;
    // Exactly sized heap buffers, so that the sanitizer sees any overrun.
    std::unique_ptr<char[]> format(new char[24]), print(new char[23]), build(new char[6]);
    Version::FormatFileVersion(bundle.c_str(), format.get(), 24);
    if (Version::PrintFileVersion(bundle.c_str(), print.get(), 23) && !std::memchr(print.get(), 0, 23))
        __builtin_trap();
    Version::FormatBuildNumber(bundle.c_str(), build.get(), 6);
    Version::FileVersion version;
    Version::GetFileVersion(bundle, &version);
    return 0;
}
