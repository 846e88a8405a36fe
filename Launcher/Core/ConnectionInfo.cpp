#include "Launcher/Core/ConnectionInfo.h"

#include "Launcher/Core/Results.h"

namespace Kestrin {

::ConnectionInfo MakeConnectionInfo(const ConnectionInfoResult& result) {
    ::ConnectionInfo info;
    info.total = result.total;
    info.completed = result.completed;
    info.downloaded = result.downloaded;
    info.downloadRate = result.downloadRate;
    info.localAddress = QString::fromStdString(result.localAddress);
    info.publicAddress = QString::fromStdString(result.publicAddress);
    info.p2pDownloaded = result.p2pDownloaded;
    info.p2pDownloadRate = result.p2pDownloadRate;
    info.directDownloaded = result.directDownloaded;
    info.directDownloadRate = result.directDownloadRate;
    info.uploaded = result.uploaded;
    info.uploadRate = result.uploadRate;
    return info;
}

}  // namespace Kestrin
