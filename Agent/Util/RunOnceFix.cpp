/*
 * Recognises one settings file by size, path and digest, in that order, and points the caller's
 * data at a corrected text. The digest, the costliest test, is computed only for data that passed
 * the other two.
 */
#include "Agent/Util/RunOnceFix.h"

#include <strings.h>

#include <cstring>

#include "System/File/File.h"
#include "System/Hash/MD5.h"

namespace Agent {

namespace {

constexpr uint64_t kFaultySize = 237;

// The digest of the faulty content: the nine settings with an empty locale, followed by a line
// "SET installerRunOnceDate" whose time was cut off.
constexpr uint8_t kFaultyDigest[16] = {0x27, 0x72, 0xe9, 0x51, 0xbe, 0x32, 0x07, 0xcd,
                                       0xf9, 0xb8, 0x31, 0xbf, 0xba, 0x35, 0x52, 0xfb};

// The caller's pointer is aimed at this static text, so it stays valid after the call and must be
// neither freed nor written through.
constexpr char kFixedText[] =
    "SET readTOS \"-1\"\r\n"
    "SET readEULA \"-1\"\r\n"
    "SET readScanning \"-1\"\r\n"
    "SET readContest \"-1\"\r\n"
    "SET checkAddonVersion \"1\"\r\n"
    "SET locale \"itIT\"\r\n"
    "SET playIntroMovie \"4\"\r\n"
    "SET showToolsUI \"1\"\r\n"
    "SET accounttype \"MP\"\r\n";
// The - 1 leaves out the literal's terminating zero, which does not belong in the file.
static_assert(sizeof kFixedText - 1 == 195);

}  // namespace

bool FixRunOnceInstallerData(const char* path, const uint8_t** data, uint64_t* size) {
    if (!path || !data || !*data || !size || *size != kFaultySize) return false;
    char forward[1024];
    Vexmoor::File::PathToForwardSlashes(path, forward, sizeof forward);
    if (strcasecmp(forward, "Cfg/RunOnce-Installer.cfg") != 0) return false;
    uint8_t digest[16];
    MD5Digest(*data, size_t(*size), digest);
    if (std::memcmp(digest, kFaultyDigest, sizeof digest) != 0) return false;
    *data = reinterpret_cast<const uint8_t*>(kFixedText);
    *size = sizeof kFixedText - 1;
    return true;
}

}  // namespace Agent
