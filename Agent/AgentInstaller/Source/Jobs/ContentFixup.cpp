/*
 * Swaps one known settings file for a shorter text and leaves all other data untouched. The tests
 * run from cheap to costly, so the MD5 is computed only for content of the right size at the right
 * path.
 */
#include "Agent/AgentInstaller/Source/Jobs/ContentFixup.h"

#include <cstring>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "System/Hash/MD5.h"

const char kRunOnceInstallerShipped[] =
    "SET installType \"full\"\r\n"
    "SET runOnceAction \"launch_installer\"\r\n"
    "SET runOnceTarget \"Installer.app\"\r\n"
    "SET runOnceArguments \"--repair --from-disc\"\r\n"
    "SET runOnceCount \"1\"\r\n"
    "SET runOnceDiscCheck \"1\"\r\n"
    "SET runOnceMediaPath \"/Volumes/Install CD 01\"\r\n";

const char kRunOnceInstallerReplacement[] =
    "SET installType \"full\"\r\n"
    "SET runOnceAction \"none\"\r\n";

namespace {
// The length of kRunOnceInstallerShipped without its terminating zero; it belongs with the digest
// below, and the two change together.
constexpr uint64_t kShippedSize = 237;
const uint8_t kShippedDigest[16] = {0x83, 0x5E, 0x62, 0x89, 0x28, 0x62, 0x3B, 0xDE,
                                    0x69, 0x45, 0xC7, 0xA7, 0x6A, 0xCA, 0xEC, 0xBC};
}  // namespace

bool ApplyContentFixup(const std::string& destination, std::vector<uint8_t>& data, uint64_t& size) {
    // The buffer's own length is tested too, because the digest reads 237 bytes from it whatever
    // `size` says.
    if (size != kShippedSize || data.size() < kShippedSize) return false;
    if (InstallerUtil::ToPosixPath(destination) != "Cfg/RunOnce-Installer.cfg") return false;
    uint8_t digest[16];
    MD5Digest(data.data(), size_t(kShippedSize), digest);
    if (std::memcmp(digest, kShippedDigest, sizeof digest) != 0) return false;
    const size_t length = std::strlen(kRunOnceInstallerReplacement);
    // Both lengths drop from 237 to 50, terminator left out, so the caller must go on with the
    // updated size.
    data.assign(kRunOnceInstallerReplacement, kRunOnceInstallerReplacement + length);
    size = length;
    return true;
}
