// The minimum-specifications dialog: the order of the lines, the title and required label by
// whether the game stays playable, re-translation of the lines after a language change, and the
// product form without a frame.
#include "Launcher/Dialogs/MinimumSpecificationsDialog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QTranslator>
#include <QVBoxLayout>

#include "Launcher/Dialogs/testdata/DialogTestSupport.h"
#include "Launcher/Widgets/PushButton.h"

namespace {

// Puts "»" in front of every text it is asked for, so that re-translated texts are seen.
class MarkingTranslator : public QTranslator {
public:
    // A QTranslator with no file loaded reports itself empty, and Qt announces no language change
    // for an empty one, so the dialog would never be told.
    bool isEmpty() const override { return false; }
    // Each translation adds one mark, so a text translated from its already translated form would
    // show two.
    QString translate(const char*, const char* source, const char*, int) const override {
        return QStringLiteral("»") + QString::fromUtf8(source);
    }
};

std::vector<QString> Lines(const MinimumSpecificationsDialog& dialog) {
    std::vector<QString> lines;
    auto* layout = dialog.findChild<QVBoxLayout*>(QStringLiteral("errorLayout"));
    EXPECT_NE(layout, nullptr);
    if (!layout) return lines;
    // Starts at 1 because item 0 is the required label, which is not a failed check.
    for (int i = 1; i < layout->count(); ++i)
        if (auto* label = qobject_cast<QLabel*>(layout->itemAt(i)->widget())) lines.push_back(label->text());
    return lines;
}

// Each test below runs once per product code, since every product brings its own form.
class MinimumSpecifications : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { DialogTest::UseProduct(GetParam()); }
    void TearDown() override { Kestrin::GameRegistry::Teardown(); }
};

TEST_P(MinimumSpecifications, LinesAddedAsABCStandAsCBABelowTheRequiredLabel) {
    for (const bool playable : {true, false}) {
        MinimumSpecificationsDialog dialog(playable);
        // Each line goes in at index 1 and pushes the earlier ones down: a, then b a, then c b a.
        // Unknown keys are shown as they are, so the texts reveal the order.
        for (const char* key : {"a", "b", "c"}) dialog.addFailedCheck(QLatin1String(key));
        auto* layout = dialog.findChild<QVBoxLayout*>(QStringLiteral("errorLayout"));
        ASSERT_NE(layout, nullptr);
        // Holds for the unplayable case too: hiding the label does not take it out of the layout.
        EXPECT_EQ(layout->itemAt(0)->widget(), dialog.findChild<QLabel*>(QStringLiteral("requiredLabel")));
        EXPECT_EQ(Lines(dialog), (std::vector<QString>{"c", "b", "a"})) << playable;
        auto* line = qobject_cast<QLabel*>(layout->itemAt(1)->widget());
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->property("notrText").toString(), QStringLiteral("c"));
        EXPECT_EQ(line->alignment(), Qt::AlignHCenter);
    }
}

TEST_P(MinimumSpecifications, AKnownKeyShowsTheProductsText) {
    MinimumSpecificationsDialog dialog(true);
    dialog.addFailedCheck(QStringLiteral("WindowsRequiredProcessor"));
    const std::vector<QString> lines = Lines(dialog);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], Kestrin::GetMinimumSpecText(QStringLiteral("WindowsRequiredProcessor")));
    // Rules out the fallback for unknown keys, where the key itself is shown.
    EXPECT_NE(lines[0], QStringLiteral("WindowsRequiredProcessor"));
}

TEST_P(MinimumSpecifications, TheTitleAndRequiredLabelFollowWhetherTheGameStaysPlayable) {
    struct Case {
        bool playable;
        QString title;
    };
    // The first title is set by the dialog's code, the second is the form's own text left in
    // place.
    for (const Case& c : {Case{true, QStringLiteral("Below Minimum Specifications")},
                          Case{false, QStringLiteral("Unable to Install")}}) {
        MinimumSpecificationsDialog dialog(c.playable);
        // A child of a window that is not shown reports itself invisible, so without this the
        // required label would fail the playable case.
        dialog.show();
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("titleBar"))->text(), c.title);
        EXPECT_EQ(dialog.windowTitle(), c.title);
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("requiredLabel"))->isVisible(), c.playable);
    }
}

TEST_P(MinimumSpecifications, OkAccepts) {
    MinimumSpecificationsDialog dialog(false);
    dialog.show();
    dialog.findChild<QVPushButton*>(QStringLiteral("okButton"))->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_P(MinimumSpecifications, ALanguageChangeTranslatesEveryLineAgainFromItsKey) {
    MinimumSpecificationsDialog dialog(false);
    // One key the product knows and one it does not, to see both paths of the translation.
    dialog.addFailedCheck(QStringLiteral("WindowsRequiredProcessor"));
    dialog.addFailedCheck(QStringLiteral("a"));
    const QString required = dialog.findChild<QLabel*>(QStringLiteral("requiredLabel"))->text();
    const std::vector<QString> before = Lines(dialog);
    MarkingTranslator translator;
    // The texts do not change within this call; the dialog hears of the new language through its
    // event loop, hence the wait for the lines to differ.
    QCoreApplication::installTranslator(&translator);
    // The lines are translated when the dialog's re-title event arrives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Lines(dialog) != before; }, DialogTest::kBound));
    // Taken while the translator is still installed, because removing it is another language
    // change that would turn the lines back.
    const std::vector<QString> after = Lines(dialog);
    QCoreApplication::removeTranslator(&translator);
    ASSERT_EQ(after.size(), 2u);
    // An unknown key comes back as it is; a known one in the product's translated words.
    EXPECT_EQ(after[0], QStringLiteral("a"));
    // The key added first stands last, so index 1 is the processor line. Exactly one mark shows it
    // was translated anew from its key.
    EXPECT_EQ(after[1], QStringLiteral("»") + before[1]);
    // The form translates its own texts from their sources, not twice.
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("requiredLabel"))->text(),
              QStringLiteral("»") + required);
    // Shows that the window title was copied after the form had translated its title bar, and not
    // before.
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("»Unable to Install"));
}

// The names are product codes, handed to UseProduct before each test.
INSTANTIATE_TEST_SUITE_P(Products, MinimumSpecifications, ::testing::Values("T2", "DRV", "M3"));

TEST(MinimumSpecificationsFrame, TheFrameLetsThePointerThroughAndAFormWithoutOneWorks) {
    for (const char* code : {"T2", "M3"}) {
        DialogTest::UseProduct(code);
        MinimumSpecificationsDialog dialog(true);
        auto* frame = dialog.findChild<QFrame*>(QStringLiteral("frame"));
        // Compared as a std::string, since comparing the two char pointers would not compare their
        // text.
        if (std::string(code) == "M3") {
            EXPECT_EQ(frame, nullptr);
        } else {
            ASSERT_NE(frame, nullptr);
            // With this attribute mouse events pass through the frame to the dialog beneath, which
            // can then be dragged there.
            EXPECT_TRUE(frame->testAttribute(Qt::WA_TransparentForMouseEvents));
        }
        dialog.addFailedCheck(QStringLiteral("a"));
        // The line is placed the same way with or without a frame, below the required label.
        EXPECT_EQ(Lines(dialog), std::vector<QString>{"a"}) << code;
        Kestrin::GameRegistry::Teardown();
    }
}

}  // namespace
