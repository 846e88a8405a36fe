/*
 * Copies the figures of one status snapshot into the caller's JSON object. The overload for a
 * status object fetches its snapshot and hands it to the other, which does all the writing.
 */
#include "Agent/Engine/DownloadInformation.h"

#include "Agent/Engine/StatusInfo.h"

namespace Agent {

using Shared::BitTorrent::StatusSnapshot;

void WriteDownloadInfo(const StatusSnapshot& snapshot, ::Json::Object& object) {
    // On an empty object the order of these assignments becomes the order of the members in the
    // written text, so moving a line changes the output.
    object["total"] = ::Json::Element(snapshot.TotalWanted());
    object["completed"] = ::Json::Element(snapshot.CompletedFraction());
    object["downloaded"] = ::Json::Element(snapshot.Downloaded());
    object["download_rate"] = ::Json::Element(snapshot.DownloadRate());
    object["local_address"] = ::Json::Element(snapshot.Text(Shared::BitTorrent::kSlotLocalAddress));
    object["public_address"] = ::Json::Element(snapshot.Text(Shared::BitTorrent::kSlotPublicAddress));
    object["p2p_download"] = ::Json::Element(snapshot.P2PDownloaded());
    object["p2p_download_rate"] = ::Json::Element(snapshot.P2PDownloadRate());
    object["direct_download"] = ::Json::Element(snapshot.DirectDownloaded());
    object["direct_download_rate"] = ::Json::Element(snapshot.DirectDownloadRate());
    object["uploaded"] = ::Json::Element(snapshot.Uploaded());
    object["upload_rate"] = ::Json::Element(snapshot.UploadRate());
}

void WriteDownloadInfo(const IStatusInfo& status, ::Json::Object& object) {
    // One GetSnapshot() call serves all twelve members.
    WriteDownloadInfo(status.GetSnapshot(), object);
}

}  // namespace Agent
