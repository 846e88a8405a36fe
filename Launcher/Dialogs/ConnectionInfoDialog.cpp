/*
 * Shows the figures of a download connection in the labels of a loaded form. The constructor loads
 * the form, looks its labels up by object name and blanks them; setConnectionInfo then writes
 * either a single message or the full set of figures. Sizes pass through formatSize, which wraps
 * them in the number style read from the form.
 */
#include "Launcher/Dialogs/ConnectionInfoDialog.h"

#include <QLabel>
#include <QVariant>

#include "Launcher/Core/Sizes.h"
#include "Launcher/Forms/Forms.h"
#include "Launcher/Widgets/WindowStyle.h"

namespace {

// findChild gives null for a label the form does not have, so such a figure is skipped instead of
// crashing.
void SetText(QLabel* label, const QString& text) {
    if (label) label->setText(text);
}

}  // namespace

ConnectionInfoDialog::ConnectionInfoDialog(QWidget* parent) : QFramelessDialog(parent) {
    // Must come before the lookups below, which search the children the form creates.
    Kestrin::LoadForm(this, QStringLiteral("ConnectionInfoDialog"), true);
    auto label = [this](const char* name) { return findChild<QLabel*>(QLatin1String(name)); };
    completed = label("completed");
    downloaded = label("downloaded");
    download_rate = label("download_rate");
    local_address = label("local_address");
    public_address = label("public_address");
    p2p_downloaded = label("p2p_downloaded");
    p2p_download_rate = label("p2p_download_rate");
    direct_downloaded = label("direct_downloaded");
    direct_download_rate = label("direct_download_rate");
    uploaded = label("uploaded");
    upload_rate = label("upload_rate");
    titleBar = label("titleBar");
    Kestrin::ApplyProductStyleSheets(this);
    // Connects one signal to a slot of the same dialog: emitting on_okButton_clicked closes it
    // with the accepted result.
    connect(this, &ConnectionInfoDialog::on_okButton_clicked, this, &QDialog::accept);
    // Needs the label pointers set above.
    setMessage(QString());
    updateWindowTitle();
    // Without the widget or its property numberStyle stays empty, and sizes appear in a plain
    // span.
    if (const QWidget* textLayout = findChild<QWidget*>(QStringLiteral("textLayout")))
        numberStyle = textLayout->property("numberStyle").toString();
}

// Uses the completed label for the message and blanks the other ten, so that no figures from an
// earlier update remain beside it.
void ConnectionInfoDialog::setMessage(const QString& text) {
    SetText(completed, text);
    for (QLabel* other : {downloaded, download_rate, local_address, public_address, p2p_downloaded,
                          p2p_download_rate, direct_downloaded, direct_download_rate, uploaded, upload_rate})
        SetText(other, QString());
}

QString ConnectionInfoDialog::formatSize(int64_t bytes) const {
    // The style text is inserted as the attributes of the span tag, so it must be valid attribute
    // markup.
    return QStringLiteral("<span ") + numberStyle + QStringLiteral(">") +
           Kestrin::FormatByteSizeWithUnit(bytes) + QStringLiteral("</span>");
}

void ConnectionInfoDialog::setConnectionInfo(const ConnectionInfo& info) {
    // Failure is tested first, so a failed query with a total of 0 is not reported as having no
    // download.
    if (info.failed) {
        setMessage(tr("Couldn't get download connection information."));
        return;
    }
    if (info.total == 0) {
        setMessage(tr("There is no download in progress."));
        return;
    }
    // One pass over the placeholders, so that a "%" in the number style is never taken for one.
    // Truncated, never rounded up: 99.9 % shows as 99 % until the last byte is in.
    const auto done = int64_t(info.completed * double(info.total));
    const int percent = int(info.completed * 100.0);
    SetText(completed, tr("Completed: %1 of %2 (%3%)")
                           .arg(formatSize(done), formatSize(info.total), QString::number(percent)));
    SetText(downloaded, tr("Downloaded: %1").arg(formatSize(info.downloaded)));
    SetText(download_rate, tr("Download Rate: %1/s").arg(formatSize(info.downloadRate)));
    SetText(local_address, tr("Local Address: %1").arg(info.localAddress));
    // An empty public address shows as three dashes; the local address is shown as it comes.
    SetText(public_address,
            tr("Public Address: %1")
                .arg(info.publicAddress.isEmpty() ? QStringLiteral("---") : info.publicAddress));
    SetText(p2p_downloaded, tr("P2P Downloaded: %1").arg(formatSize(info.p2pDownloaded)));
    SetText(p2p_download_rate, tr("P2P Download Rate: %1/s").arg(formatSize(info.p2pDownloadRate)));
    SetText(direct_downloaded, tr("Direct Downloaded: %1").arg(formatSize(info.directDownloaded)));
    SetText(direct_download_rate, tr("Direct Download Rate: %1/s").arg(formatSize(info.directDownloadRate)));
    SetText(uploaded, tr("Uploaded: %1").arg(formatSize(info.uploaded)));
    SetText(upload_rate, tr("Upload Rate: %1/s").arg(formatSize(info.uploadRate)));
}

void ConnectionInfoDialog::updateWindowTitle() {
    // Without a titleBar label the window title stays as it was.
    if (titleBar) setWindowTitle(titleBar->text());
}
