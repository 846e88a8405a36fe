/*
 * Shows a form of made-up download figures and addresses and copies them into MockEngine as one
 * ConnectionInfo. A table in the constructor creates the fields, fills in the defaults and stores
 * the member pointers that the button's slot reads. The constructor clicks the button once itself,
 * so merely creating the panel already changes the engine.
 */
#include "Launcher/TestWindow/TestWindowConnection.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "Launcher/Core/ConnectionInfo.h"
#include "Launcher/MockBackend/MockEngine.h"

namespace Kestrin {

namespace {

// The digits validator does not limit the length, so a number beyond 64 bits can be typed; it
// reads as 0, as does an empty field.
int64_t ReadInteger(const QLineEdit* field) {
    bool ok = false;
    const qlonglong value = field->text().toLongLong(&ok);
    return ok ? int64_t(value) : 0;
}

// The validator lets an empty field or a lone "." through while typing, and neither is a number,
// so both give 0.0. The default ".15" gives 0.15.
double ReadDecimal(const QLineEdit* field) {
    bool ok = false;
    const double value = field->text().toDouble(&ok);
    return ok ? value : 0.0;
}

}  // namespace

test_window_connection::test_window_connection(QWidget* parent)
    : QGroupBox(parent),
      digits_(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]+")), this)),
      decimal_(
          new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*\\.?[0-9]*")), this)) {
    setObjectName(QStringLiteral("test_window_connection"));
    resize(501, 370);
    setWindowTitle(QStringLiteral("Connection Info"));
    setTitle(QStringLiteral("Connection Info"));

    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    pushButton_ = new QPushButton(QStringLiteral("Inform!"), this);
    pushButton_->setObjectName(QStringLiteral("pushButton"));
    verticalLayout->addWidget(pushButton_);
    auto* formLayout = new QFormLayout();
    formLayout->setObjectName(QStringLiteral("formLayout"));
    formLayout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    verticalLayout->addLayout(formLayout);

    // One line of the form. The last member points at the class's own field pointer, so the loop
    // can store each new QLineEdit where the slot will look for it.
    struct Row {
        const char* labelName;
        const char* labelText;
        const char* fieldName;
        const char* defaultText;
        QRegularExpressionValidator* validator;
        QLineEdit** field;
    };
    // The byte counts need 64 bits: 14500000000 is well above the 4294967295 that 32 bits can
    // hold. The two addresses have no validator and are passed on as typed.
    const Row rows[] = {
        {"total_2", "Total", "total", "14500000000", digits_, &total_},
        {"label_2", "Completed", "completed", ".15", decimal_, &completed_},
        {"label_3", "Downloaded", "downloaded", "12345678901", digits_, &downloaded_},
        {"label_4", "Download Rate", "download_rate", "2000", digits_, &downloadRate_},
        {"label_5", "Local Address", "local_address", "192.168.0.1", nullptr, &localAddress_},
        // A documentation address: any public address in dotted form serves.
        {"label_6", "Public Address", "public_address", "203.0.113.25", nullptr, &publicAddress_},
        {"label_7", "p2p Downloaded", "p2p_downloaded", "5000000000", digits_, &p2pDownloaded_},
        {"label_8", "p2p Download Rate", "p2p_download_rate", "5000", digits_, &p2pDownloadRate_},
        {"label_9", "Direct Downloaded", "direct_downloaded", "2000000000", digits_, &directDownloaded_},
        {"label_10", "Direct Download Rate", "direct_download_rate", "2000", digits_, &directDownloadRate_},
        {"label_11", "Uploaded", "uploaded", "1000000000", digits_, &uploaded_},
        {"label_12", "Upload Rate", "upload_rate", "1000", digits_, &uploadRate_},
    };
    QWidget* previous = nullptr;
    for (const Row& row : rows) {
        auto* label = new QLabel(QString::fromLatin1(row.labelText), this);
        label->setObjectName(QString::fromLatin1(row.labelName));
        auto* field = new QLineEdit(QString::fromLatin1(row.defaultText), this);
        field->setObjectName(QString::fromLatin1(row.fieldName));
        if (row.validator) field->setValidator(row.validator);
        formLayout->addRow(label, field);
        *row.field = field;
        if (previous) setTabOrder(previous, field);
        previous = field;
    }
    // The button was created first and would otherwise come first in the tab order; this puts it
    // after the last field.
    setTabOrder(previous, pushButton_);

    // Needs the button's object name to be set, and has to precede the click below, which would
    // otherwise reach no slot. The loop must be finished too, because the slot reads all the field
    // pointers.
    QMetaObject::connectSlotsByName(this);
    // The offline back end holds the default figures from the moment the panel exists.
    pushButton_->click();
}

test_window_connection::~test_window_connection() = default;

// Builds a fresh ConnectionInfo from all the fields on each click, so edits have no effect on the
// engine until the button is pressed.
void test_window_connection::on_pushButton_clicked() {
    ::ConnectionInfo info;
    // The panel has no control for a failed query, so what it sends is marked as successful.
    info.failed = false;
    info.total = ReadInteger(total_);
    info.completed = ReadDecimal(completed_);
    info.downloaded = ReadInteger(downloaded_);
    info.downloadRate = ReadInteger(downloadRate_);
    info.localAddress = localAddress_->text();
    info.publicAddress = publicAddress_->text();
    info.p2pDownloaded = ReadInteger(p2pDownloaded_);
    info.p2pDownloadRate = ReadInteger(p2pDownloadRate_);
    info.directDownloaded = ReadInteger(directDownloaded_);
    info.directDownloadRate = ReadInteger(directDownloadRate_);
    info.uploaded = ReadInteger(uploaded_);
    info.uploadRate = ReadInteger(uploadRate_);
    MockEngine::Instance()->SetConnectionInfo(info);
}

}  // namespace Kestrin
