// The download information the Agent reports for a running download: byte counts, rates and
// addresses of a torrent's last status snapshot, written into a JSON object in a fixed order.
#pragma once

#include "Agent/BitTorrent/StatusSnapshot.h"
#include "Shared/Json/Json.h"

namespace Agent {

class IStatusInfo;

// Writes "total", "completed", "downloaded", "download_rate", "local_address", "public_address",
// "p2p_download", "p2p_download_rate", "direct_download", "direct_download_rate", "uploaded" and
// "upload_rate" in that order; a member of the same name already present gets the new value.
void WriteDownloadInfo(const Shared::BitTorrent::StatusSnapshot& snapshot, ::Json::Object& object);
// The same from the status object's last snapshot.
void WriteDownloadInfo(const IStatusInfo& status, ::Json::Object& object);

}  // namespace Agent
