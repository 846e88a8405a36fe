// The connection information dialog: the failed and idle messages that blank the other lines, the
// figures of a running download with truncated completion, the public address placeholder and the
// number style taken from the form.
#include "Launcher/Dialogs/ConnectionInfoDialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QRegularExpression>
#include <map>

#include "Launcher/Dialogs/testdata/DialogTestSupport.h"
#include "Launcher/Widgets/PushButton.h"

namespace {

// Object names under which the form holds the eleven text lines. The title bar label is left out,
// since it has a test of its own and keeps its text when the lines are blanked.
const char* const kLabels[] = {"completed",         "downloaded",        "download_rate",
                               "local_address",     "public_address",    "p2p_downloaded",
                               "p2p_download_rate", "direct_downloaded", "direct_download_rate",
                               "uploaded",          "upload_rate"};

// Collects each line's text under its object name. A missing label fails the test here and leaves
// its key out, so a caller must not count on all eleven keys being present.
std::map<std::string, QString> Texts(const ConnectionInfoDialog& dialog) {
    std::map<std::string, QString> texts;
    for (const char* name : kLabels) {
        const auto* label = dialog.findChild<QLabel*>(QLatin1String(name));
        EXPECT_NE(label, nullptr) << name;
        // EXPECT_NE only records the failure and carries on, so the null still has to be kept from
        // being dereferenced.
        if (label) texts[name] = label->text();
    }
    return texts;
}

// Each figure exercises another case of the number format. The expected texts use steps of 1000
// and three digits with the remainder rounded up: 1001 gives 1.01KB and 12345 gives 12.4KB, while
// 999 stays in bytes.
ConnectionInfo Running() {
    ConnectionInfo info;
    info.total = 1001;
    info.completed = 0.999;
    info.downloaded = 1500;
    info.downloadRate = 12345;
    info.localAddress = QStringLiteral("192.168.1.20");
    info.publicAddress = QStringLiteral("203.0.113.7");
    info.p2pDownloaded = 2000000;
    info.p2pDownloadRate = 999;
    // Above 2147483647, so a count forced through a signed 32-bit integer would not come out as
    // 3.00GB.
    info.directDownloaded = 3000000000;
    // A zero has its own expected form, 0.00KB rather than a number of bytes.
    info.directDownloadRate = 0;
    info.uploaded = 42;
    info.uploadRate = 1000;
    return info;
}

class ConnectionInformation : public ::testing::Test {
protected:
    void SetUp() override { DialogTest::UseProduct("T2"); }
    void TearDown() override { Kestrin::GameRegistry::Teardown(); }
};

// The second case meets both conditions, failed and a total of zero, and expects the failure
// message: failure takes precedence over the idle text.
TEST_F(ConnectionInformation, AFailedOrIdleRecordShowsOnlyItsMessage) {
    struct Case {
        const char* what;
        bool failed;
        int64_t total;
        QString message;
    };
    const Case cases[] = {
        {"failed while running", true, 1001, QStringLiteral("Couldn't get download connection information.")},
        {"failed without download", true, 0, QStringLiteral("Couldn't get download connection information.")},
        {"no download", false, 0, QStringLiteral("There is no download in progress.")},
    };
    for (const Case& c : cases) {
        ConnectionInfoDialog dialog;
        // The figures of a running download first, so that blanking them is seen.
        dialog.setConnectionInfo(Running());
        // All other figures stay filled in, so the blank lines must follow from the failed flag or
        // the zero total and not from empty fields.
        ConnectionInfo info = Running();
        info.failed = c.failed;
        info.total = c.total;
        dialog.setConnectionInfo(info);
        for (const auto& [name, text] : Texts(dialog)) {
            if (name == "completed")
                EXPECT_EQ(text, c.message) << c.what;
            else
                EXPECT_TRUE(text.isEmpty()) << c.what << ": " << name << " " << text.toStdString();
        }
    }
}

TEST_F(ConnectionInformation, ARunningDownloadFillsEveryLine) {
    ConnectionInfoDialog dialog;
    // Before the first figures arrive every line is empty.
    for (const auto& [name, text] : Texts(dialog)) EXPECT_TRUE(text.isEmpty()) << name;
    dialog.setConnectionInfo(Running());
    // Filling the pattern returns a new string and leaves this one unchanged, so it serves for
    // every number. The colour is the one the product's form supplies as its number style.
    const QString n = QStringLiteral("<span style=\"color:#d4a03c\">%1</span>");
    // 0.999 of 1001 bytes is 999.999: truncated to 999 bytes and 99 %, never rounded up to 1 KB.
    const std::map<std::string, QString> expected = {
        {"completed", QStringLiteral("Completed: %1 of %2 (99%)")
                          .arg(n.arg(QStringLiteral("999 Bytes")), n.arg("1.01KB"))},
        {"downloaded", QStringLiteral("Downloaded: ") + n.arg("1.50KB")},
        {"download_rate", QStringLiteral("Download Rate: ") + n.arg("12.4KB") + "/s"},
        {"local_address", QStringLiteral("Local Address: 192.168.1.20")},
        {"public_address", QStringLiteral("Public Address: 203.0.113.7")},
        {"p2p_downloaded", QStringLiteral("P2P Downloaded: ") + n.arg("2.00MB")},
        {"p2p_download_rate", QStringLiteral("P2P Download Rate: ") + n.arg("999 Bytes") + "/s"},
        {"direct_downloaded", QStringLiteral("Direct Downloaded: ") + n.arg("3.00GB")},
        {"direct_download_rate", QStringLiteral("Direct Download Rate: ") + n.arg("0.00KB") + "/s"},
        {"uploaded", QStringLiteral("Uploaded: ") + n.arg("42.0 Bytes")},
        {"upload_rate", QStringLiteral("Upload Rate: ") + n.arg("1.00KB") + "/s"},
    };
    // Comparing whole maps also catches a label that is missing, not just one with a wrong text.
    EXPECT_EQ(Texts(dialog), expected);
    // The text comparison sees only the markup source; the format is what makes the label render
    // the span instead of printing its tags.
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("completed"))->textFormat(), Qt::RichText);
}

TEST_F(ConnectionInformation, EmptyAddressesShowAPlaceholderOrNothing) {
    ConnectionInfoDialog dialog;
    ConnectionInfo info = Running();
    info.localAddress.clear();
    info.publicAddress.clear();
    dialog.setConnectionInfo(info);
    const auto texts = Texts(dialog);
    EXPECT_EQ(texts.at("local_address"), QStringLiteral("Local Address: "));
    EXPECT_EQ(texts.at("public_address"), QStringLiteral("Public Address: ---"));
}

// A link-local IPv6 address can carry a zone after a percent sign, so this text can really occur.
// If the address were inserted before another argument was filled in, its %1 would be taken for a
// placeholder and replaced.
TEST_F(ConnectionInformation, APlaceholderInAnAddressIsShownAsItIs) {
    ConnectionInfoDialog dialog;
    ConnectionInfo info = Running();
    info.localAddress = QStringLiteral("fe80::1%1");
    dialog.setConnectionInfo(info);
    EXPECT_EQ(Texts(dialog).at("local_address"), QStringLiteral("Local Address: fe80::1%1"));
}

TEST_F(ConnectionInformation, WithoutANumberStyleTheNumbersSitInABareSpan) {
    QString form = DialogTest::ProductForm("tx2", "ConnectionInfoDialog");
    // The lazy match ends at the first closing tag, so later properties survive. A dot does not
    // match a line break, so this works only while the property stands on one line; the assertion
    // below stops the test otherwise.
    form.remove(QRegularExpression(QStringLiteral("<property name=\"numberStyle\".*?</property>")));
    ASSERT_FALSE(form.contains(QLatin1String("numberStyle")));
    // Has to be in place before the dialog is built, because the form is read during construction.
    DialogTest::FixtureForms forms({{"ConnectionInfoDialog.ui", form}});
    ASSERT_TRUE(forms.ok());
    ConnectionInfoDialog dialog;
    // The blank before the bracket belongs to the span pattern and remains when the attribute text
    // is empty.
    EXPECT_EQ(dialog.formatSize(1500), QStringLiteral("<span >1.50KB</span>"));
    dialog.setConnectionInfo(Running());
    EXPECT_EQ(Texts(dialog).at("uploaded"), QStringLiteral("Uploaded: <span >42.0 Bytes</span>"));
}

TEST_F(ConnectionInformation, OkAcceptsAndTheTitleBarTitlesTheWindow) {
    ConnectionInfoDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Connection Information"));
    // Without showing the dialog first, the visibility check at the end would pass even if the
    // click did nothing.
    dialog.show();
    dialog.findChild<QVPushButton*>(QStringLiteral("okButton"))->click();
    // A new QDialog starts with the result Rejected, so Accepted can only come from the click.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
