#include "Agent/Products/VersionedPath.h"

#include "Shared/AppFinder/GameAppFinder.h"

namespace Agent {

const Version::FileVersion& VersionedPath::GetVersion(bool force, int32_t channelMask) {
    if (!force && version_.IsValid()) return version_;
    std::string path = path_;
    if (channelMask != 0) {
        GameAppFinder finder(channelMask);
        finder.Scan(path_.c_str());
        if (finder.Found()) path = finder.GetPath();
    }
    // A path without a readable version leaves the cache unset, so the next call tries again.
    Version::FileVersion read;
    version_ = Version::GetFileVersion(path, &read) ? read : Version::FileVersion();
    return version_;
}

}  // namespace Agent
