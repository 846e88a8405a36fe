// A task handler that can report the download it runs, for /agent/download.
#pragma once

#include "Shared/Json/Json.h"

namespace Agent {

class IDownloadInfoProvider {
public:
    virtual ~IDownloadInfoProvider() = default;
    // Writes the download information of the running download; nothing when none runs.
    virtual void WriteDownloadInfo(::Json::Object& object) = 0;
};

}  // namespace Agent
