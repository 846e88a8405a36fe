// The "Connection Information" dialog: the figures of the running download (how much is
// complete, what came in total, by peer-to-peer and directly and at which rates, what went up,
// the local and public address). The main window refreshes it while it is visible.
#pragma once

#include <QString>
#include <cstdint>

#include "Launcher/Core/ConnectionInfo.h"
#include "Launcher/Widgets/FramelessDialog.h"

class QLabel;

class ConnectionInfoDialog : public QFramelessDialog {
    Q_OBJECT
public:
    explicit ConnectionInfoDialog(QWidget* parent = nullptr);

    // Shows the text on the first line and empties the ten others.
    void setMessage(const QString& text);
    // The count with its unit, in a span carrying the form's number style.
    QString formatSize(int64_t bytes) const;
    void setConnectionInfo(const ConnectionInfo& info);

    void updateWindowTitle() override;

Q_SIGNALS:
    void on_okButton_clicked();

private:
    QLabel* completed = nullptr;
    QLabel* downloaded = nullptr;
    QLabel* download_rate = nullptr;
    QLabel* local_address = nullptr;
    QLabel* public_address = nullptr;
    QLabel* p2p_downloaded = nullptr;
    QLabel* p2p_download_rate = nullptr;
    QLabel* direct_downloaded = nullptr;
    QLabel* direct_download_rate = nullptr;
    QLabel* uploaded = nullptr;
    QLabel* upload_rate = nullptr;
    QLabel* titleBar = nullptr;
    // An HTML attribute text (a style with the numbers' colour) from the form; may be empty.
    QString numberStyle;
};
