// The test window's connection panel: the download figures a developer types, handed to the
// offline back end on "Inform!" (and once when the panel is made), which reports them whenever the
// flow asks for connection information.
#pragma once

#include <QGroupBox>

class QLineEdit;
class QPushButton;
class QRegularExpressionValidator;

namespace Kestrin {

class test_window_connection : public QGroupBox {
    Q_OBJECT

public:
    explicit test_window_connection(QWidget* parent = nullptr);
    ~test_window_connection() override;

public Q_SLOTS:
    void on_pushButton_clicked();

private:
    QRegularExpressionValidator* digits_;
    QRegularExpressionValidator* decimal_;
    QPushButton* pushButton_ = nullptr;
    QLineEdit* total_ = nullptr;
    QLineEdit* completed_ = nullptr;
    QLineEdit* downloaded_ = nullptr;
    QLineEdit* downloadRate_ = nullptr;
    QLineEdit* localAddress_ = nullptr;
    QLineEdit* publicAddress_ = nullptr;
    QLineEdit* p2pDownloaded_ = nullptr;
    QLineEdit* p2pDownloadRate_ = nullptr;
    QLineEdit* directDownloaded_ = nullptr;
    QLineEdit* directDownloadRate_ = nullptr;
    QLineEdit* uploaded_ = nullptr;
    QLineEdit* uploadRate_ = nullptr;
};

}  // namespace Kestrin
