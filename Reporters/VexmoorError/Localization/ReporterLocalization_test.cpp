/*
 * Checks the choice of a localisation and the expansion of widget and menu texts against bundles
 * written to a temporary folder. In each table APP_TITLE names its own localisation, so the text
 * that comes back shows which table was read. The bundle path and the language are process-wide,
 * which is why a test sets its bundle first, then calls SetLocale, and why the fixture resets both
 * the path and the lookup language afterwards. GetLanguage's own value is not reset between tests.
 */
#include "Reporters/VexmoorError/Localization/ReporterLocalization.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Platform/Foundation/StringsTable.h"

namespace {

namespace fs = std::filesystem;

QApplication& App() {
    // QApplication keeps a reference to argc and the argv pointer, so these are static to live as
    // long as it does.
    static int argc = 1;
    static char name[] = "reporter-localization-test";
    static char* argv[] = {name, nullptr};
    // Runs once, on the first call. The platform has to be set before the constructor, where Qt
    // loads its platform plugin, so that the widget test needs no display.
    static std::unique_ptr<QApplication> app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *app;
}

class ReporterLocalizationTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "reporterlocXXXXXX").string();
        // mkdtemp overwrites the six X characters in place, hence the writable buffer instead of a
        // literal.
        root_ = ::mkdtemp(pattern.data());
        ::setenv("LANGUAGE", "en_US", 1);
    }
    void TearDown() override {
        Vexmoor::Platform::Foundation::SetChosenLanguage("");
        SetReporterBundlePath("");
        fs::remove_all(root_);
    }
    // A bundle with these localisations, each table giving APP_TITLE as "<name> title".
    std::string Bundle(const std::string& name, const std::vector<std::string>& localizations) {
        const std::string bundle = root_ + "/" + name + ".app";
        for (const std::string& l : localizations) {
            const fs::path path = bundle + "/Contents/Resources/" + l + ".lproj/VexmoorError.strings";
            fs::create_directories(path.parent_path());
            // The stream is a temporary that closes at the end of the statement, so the table is
            // complete on disk before it is looked up. OK_BUTTON_NAME holds a reference itself to
            // exercise nested expansion: "OK @{APP_TITLE}" becomes "OK en title".
            // RETRY_BUTTON_NAME has to stay out, as the first test uses it as the key without a
            // text.
            std::ofstream(path) << "\"APP_TITLE\" = \"" << l << " title\";\n"
                                << "\"OK_BUTTON_NAME\" = \"OK @{APP_TITLE}\";\n"
                                << "\"QUIT_BUTTON_NAME\" = \"Quit\";\n\"CANCEL_BUTTON_NAME\" = \"Cancel\";\n"
                                << "\"SEND_CHECKBOX_TOOLTIP\" = \"Tip\";\n";
        }
        return bundle;
    }
    std::string root_;
};

TEST_F(ReporterLocalizationTest, TheLocaleCodeChoosesAmongTheBundlesLocalizations) {
    struct Case {
        const char* code;
        std::vector<std::string> localizations;
        const char* chosen;  // the language after the call
    };
    // The order matters, since the language carries over from case to case: the third sets "en",
    // and the last two pass only because a code without a fit, or a null one, leaves that "en" in
    // place.
    const Case cases[] = {
        {"frFR", {"en", "fr", "fr-FR"}, "fr-FR"},
        {"frFR", {"en", "fr"}, "fr"},
        {"enUS", {"en", "fr"}, "en"},
        {"itIT", {"en", "fr"}, "en"},  // no fit: the earlier choice stays
        {nullptr, {"fr"}, "en"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code ? c.code : "none");
        // The counter gives each case a folder of its own, so localisations written for one case
        // cannot be chosen in the next.
        SetReporterBundlePath(Bundle("Case" + std::to_string(n++), c.localizations));
        SetLocale(c.code);
        EXPECT_EQ(GetLanguage(), c.chosen);
    }
    // The chosen localisation's table answers the fixed keys; a key it lacks is empty.
    SetReporterBundlePath(Bundle("Lookup", {"en", "fr", "fr-FR"}));
    SetLocale("frFR");
    CStr text;
    EXPECT_TRUE(GetLocalizedString(text, APP_TITLE));
    EXPECT_STREQ(text.c_str(), "fr-FR title");
    // The result is true even for a missing key; only the empty text tells the difference.
    EXPECT_TRUE(GetLocalizedString(text, RETRY_BUTTON_NAME));
    EXPECT_STREQ(text.c_str(), "");
    EXPECT_STREQ(StringKey(SEND_FAILED_DIALOG_TEXT), "SEND_FAILED_DIALOG_TEXT");
    // STRING_ID_COUNT is the first value past the table.
    EXPECT_STREQ(StringKey(STRING_ID_COUNT), "");
}

TEST_F(ReporterLocalizationTest, WidgetTreesAndMenusAreExpanded) {
    App();
    SetReporterBundlePath(Bundle("Widgets", {"en"}));
    SetLocale("enUS");

    QWidget window;
    window.setWindowTitle("@{APP_TITLE}");
    // Widgets added to this layout become children of the window, which both puts them in reach of
    // LocalizeView and has them deleted with it.
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton("@{APP_TITLE} now");
    button->setToolTip("@{SEND_CHECKBOX_TOOLTIP}");
    // The '@' gets this text past the early exit in Expanded, but without a "{" after it the
    // expansion must leave it as it is.
    auto* plain = new QLabel("@ x");
    auto* image = new QLabel;
    QPixmap picture(4, 4);
    picture.fill(Qt::red);
    image->setPixmap(picture);
    auto* tabs = new QTabWidget;
    tabs->addTab(new QLabel("@{QUIT_BUTTON_NAME}"), "@{OK_BUTTON_NAME}");
    auto* table = new QTableWidget(1, 2);
    table->setHorizontalHeaderLabels({"@{CANCEL_BUTTON_NAME}", "Size"});
    // The reference is never closed: what stands before it and the "@{" itself are kept, and the
    // rest is dropped.
    auto* torn = new QLineEdit("Keep @{APP_TITLE");
    for (QWidget* w : std::initializer_list<QWidget*>{button, plain, image, tabs, table, torn})
        layout->addWidget(w);

    LocalizeView(&window);
    EXPECT_EQ(window.windowTitle().toStdString(), "en title");
    EXPECT_EQ(button->text().toStdString(), "en title now");
    EXPECT_EQ(button->toolTip().toStdString(), "Tip");
    EXPECT_EQ(plain->text().toStdString(), "@ x");
    EXPECT_FALSE(image->pixmap(Qt::ReturnByValue).isNull()) << "an image view keeps its picture";
    EXPECT_EQ(tabs->tabText(0).toStdString(), "OK en title") << "a key's text is expanded in turn";
    EXPECT_EQ(qobject_cast<QLabel*>(tabs->widget(0))->text().toStdString(), "Quit");
    EXPECT_EQ(table->horizontalHeaderItem(0)->text().toStdString(), "Cancel");
    EXPECT_EQ(table->horizontalHeaderItem(1)->text().toStdString(), "Size");
    EXPECT_EQ(torn->text().toStdString(), "Keep @{") << "\"@{\" without \"}\" ends the expansion";

    QMenu bar("@{APP_TITLE}");
    bar.addAction("@{QUIT_BUTTON_NAME}");
    QMenu* sub = bar.addMenu("@{CANCEL_BUTTON_NAME}");
    sub->addAction("@{OK_BUTTON_NAME}");
    LocalizeMenu(&bar);
    EXPECT_EQ(bar.title().toStdString(), "en title");
    EXPECT_EQ(bar.actions()[0]->text().toStdString(), "Quit");
    EXPECT_EQ(sub->title().toStdString(), "Cancel");
    EXPECT_EQ(sub->actions()[0]->text().toStdString(), "OK en title");
}

}  // namespace
