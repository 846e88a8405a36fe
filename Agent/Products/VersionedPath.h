// An application path with its file version, read when first asked for. Callers that want the
// newest build of a channel give a channel mask: the newest build next to the stored
// application is read in its place.
#pragma once

#include <cstdint>
#include <string>

#include "Packages/Version/FileVersion.h"

namespace Agent {

class VersionedPath {
public:
    VersionedPath() = default;
    explicit VersionedPath(std::string path) : path_(std::move(path)) {}

    // The cached version while it is valid and `force` is false; otherwise reads it again, from
    // the newest build of the channels in `channelMask` (GameAppFinder bits) when one is found
    // next to the stored application, else from the stored path.
    const Version::FileVersion& GetVersion(bool force, int32_t channelMask);
    const std::string& GetPath() const { return path_; }

private:
    std::string path_;
    Version::FileVersion version_;
};

}  // namespace Agent
