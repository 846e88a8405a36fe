// The figures of the running download that the flow hands to the connection dialog: how much is
// complete, what came by which way and at what rate, what went up, and the two addresses. A value
// type under the meta type name "ConnectionInfo", so that it travels through queued connections.
#pragma once

#include <QMetaType>
#include <QString>
#include <cstdint>

namespace Kestrin {
class ConnectionInfoResult;
}

struct ConnectionInfo {
    bool failed = false;     // the figures could not be had
    int64_t total = 0;       // bytes of the whole download; 0 when none runs
    double completed = 0.0;  // fraction done, 0 to 1
    int64_t downloaded = 0;
    int64_t downloadRate = 0;  // bytes per second
    QString localAddress;
    QString publicAddress;
    int64_t p2pDownloaded = 0;
    int64_t p2pDownloadRate = 0;
    int64_t directDownloaded = 0;
    int64_t directDownloadRate = 0;
    int64_t uploaded = 0;
    int64_t uploadRate = 0;
};

Q_DECLARE_METATYPE(ConnectionInfo)

namespace Kestrin {
// The record of the Agent's answer to the connection query; the failed flag stays clear.
::ConnectionInfo MakeConnectionInfo(const ConnectionInfoResult& result);
}  // namespace Kestrin
