// The welcome, options and progress screens in each of the launcher's locales, with the product's fonts and
// the built-in translations as the UI controller loads them: every character a label or button
// shows is drawn by a face that has its glyph, never the missing-glyph box, each single-line text
// fits the widget that shows it, and the ready screen is in the locale's language. A screenshot of each
// goes to the build's test-artifacts for a person to look at.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGlyphRun>
#include <QLabel>
#include <QLocale>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Launcher/AgentClient/AgentErrors.h"
#include "Launcher/Core/Game.h"
#include "Launcher/Forms/Forms.h"
#include "Launcher/Forms/Prompt.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Screens/InstallScreen.h"
#include "Launcher/Screens/OptionsScreen.h"
#include "Launcher/Screens/ProgressScreen.h"
#include "Launcher/UI/Localization.h"
#include "WidgetTestSupport.h"

namespace {

const char* const kLocales[] = {"deDE", "enGB", "enSG", "enUS", "esES", "esMX", "frFR", "itIT",
                                "koKR", "plPL", "ptBR", "ptPT", "ruRU", "trTR", "zhCN", "zhTW"};

// The characters of the text that the font, with its fallbacks, draws as the missing glyph.
QString MissingCharacters(const QString& text, const QFont& font) {
    QString missing;
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\\r\\n\\x2028\\x2029]+")))) {
        if (line.trimmed().isEmpty()) continue;
        QTextLayout layout(line, font);
        layout.beginLayout();
        for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine())
            row.setLineWidth(1e6);
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns()) {
            const QVector<quint32> glyphs = run.glyphIndexes();
            if (!glyphs.contains(0)) continue;
            // Which characters: those the run's face cannot map.
            for (const QChar c : line)
                if (!c.isSpace() && !run.rawFont().supportsCharacter(c) && !missing.contains(c)) missing += c;
            if (missing.isEmpty()) missing = line;
        }
    }
    return missing;
}

// The shown single-line texts of labels and buttons that are wider than the widget that shows them.
QStringList CutTexts(QWidget* window) {
    QStringList cut;
    const auto visible = [window](QWidget* w) { return w->isVisibleTo(window); };
    for (QLabel* label : window->findChildren<QLabel*>()) {
        const QString text = label->text();
        if (!visible(label) || text.isEmpty() || label->wordWrap() || Qt::mightBeRichText(text) ||
            text.contains(QLatin1Char('\n')))
            continue;
        const int needed =
            label->fontMetrics().horizontalAdvance(text) + label->margin() * 2 + label->indent();
        if (needed > label->contentsRect().width()) cut << label->objectName() + QStringLiteral(": ") + text;
    }
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!visible(button) || button->text().isEmpty()) continue;
        if (button->fontMetrics().horizontalAdvance(button->text()) > button->width())
            cut << button->objectName() + QStringLiteral(": ") + button->text();
    }
    return cut;
}

// Every text a label or button of the window shows, with the font it is drawn in.
std::vector<std::pair<QString, QFont>> ShownTexts(QWidget* window) {
    std::vector<std::pair<QString, QFont>> texts;
    const auto visible = [window](QWidget* w) { return w->isVisibleTo(window); };
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!visible(label) || label->text().isEmpty()) continue;
        label->ensurePolished();
        const QString plain = Qt::mightBeRichText(label->text())
                                  ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                                  : label->text();
        texts.emplace_back(plain, label->font());
    }
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!visible(button) || button->text().isEmpty()) continue;
        button->ensurePolished();
        texts.emplace_back(button->text(), button->font());
    }
    return texts;
}

class LocaleScreens : public ::testing::Test {
protected:
    void SetUp() override {
        // The progress screen's web views draw in software: offscreen there is no GL.
        ::setenv("QT_QUICK_BACKEND", "software", 0);
        WidgetTest::App();
        Kestrin::GameRegistry::Teardown();
        Kestrin::InstallProductSpecificFactory();
        Kestrin::GameRegistry::Instance().SetCurrentProductCode("DRV");
        QDir::setSearchPaths(QStringLiteral("kestrin"), QStringList());
        Kestrin::AddResourceSearchPath("/drv");
        ASSERT_NE(Kestrin::GetCurrentProductSpecific(), nullptr);
        ASSERT_TRUE(Kestrin::GetCurrentProductSpecific()->RegisterFonts());
    }
    void TearDown() override {
        translators_.removeTranslators();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Kestrin::GameRegistry::Teardown();
        QDir::setSearchPaths(QStringLiteral("kestrin"), QStringList());
    }
    Kestrin::LocaleTranslators translators_;
};

TEST_F(LocaleScreens, EveryLocaleDrawsItsWelcomeAndProgressScreensWithoutMissingGlyphs) {
    for (const char* locale : kLocales) {
        SCOPED_TRACE(locale);
        ASSERT_TRUE(translators_.loadLocalization(locale, locale, "US"));
        QCoreApplication::processEvents();
        auto* welcome = new InstallScreen();
        auto* progress = new ProgressScreen(14);
        auto* options = new OptionsScreen();
        for (auto [name, screen] : {std::pair<const char*, QWidget*>{"welcome", welcome},
                                    {"progress", progress},
                                    {"options", options}}) {
            screen->show();
            QCoreApplication::processEvents();
            WidgetTest::SaveShot(
                screen, QStringLiteral("locale-%1-%2").arg(QLatin1String(locale), QLatin1String(name)));
            int checked = 0;
            for (const auto& [text, font] : ShownTexts(screen)) {
                ++checked;
                const QString missing = MissingCharacters(text, font);
                EXPECT_TRUE(missing.isEmpty())
                    << name << ": \"" << text.toStdString() << "\" in " << font.family().toStdString()
                    << " misses \"" << missing.toStdString() << "\"";
            }
            EXPECT_GT(checked, 0) << name;
            const QStringList cut = CutTexts(screen);
            EXPECT_TRUE(cut.isEmpty()) << name << ": " << cut.join(QStringLiteral(" | ")).toStdString();
        }
        // The ready screen speaks the locale's language.
        if (std::string(locale).rfind("en", 0) != 0) {
            const auto* status = progress->findChild<QLabel*>(QStringLiteral("statusText"));
            const auto* play = progress->findChild<QAbstractButton*>(QStringLiteral("playButton"));
            ASSERT_TRUE(status && play);
            EXPECT_NE(status->text(), QStringLiteral("Game is up to date"));
            EXPECT_NE(play->text().toUpper(), QStringLiteral("PLAY"));
        }
        delete welcome;
        delete progress;
        delete options;
    }
}

TEST_F(LocaleScreens, M3SlideCaptionsComeInEveryLocale) {
    Kestrin::GameRegistry::Teardown();
    Kestrin::InstallProductSpecificFactory();
    Kestrin::GameRegistry::Instance().SetCurrentProductCode("M3");
    QDir::setSearchPaths(QStringLiteral("kestrin"), QStringList());
    Kestrin::AddResourceSearchPath("/m3");
    QString english;
    for (const char* locale : kLocales) {
        SCOPED_TRACE(locale);
        ASSERT_TRUE(translators_.loadLocalization(locale, locale, "US"));
        const QString caption = QCoreApplication::translate("Slideshow", "slide01");
        EXPECT_NE(caption, QStringLiteral("slide01"));
        EXPECT_FALSE(MissingCharacters(caption, QFont(QStringLiteral("DejaVu Sans"), 13)).size());
        if (std::string(locale) == "enUS") english = caption;
    }
    EXPECT_FALSE(english.isEmpty());
}

TEST_F(LocaleScreens, ChineseAndKoreanTextFindsAGlyphInTheProductFaces) {
    // Fallbacks of the faces the forms name, so that no box shows wherever the text goes.
    const QString text = QStringLiteral("游戏已是最新 遊戲已是最新 게임이 최신 상태입니다");
    for (const char* family : {"Vexmoor Serif TT", "DejaVu Sans"}) {
        SCOPED_TRACE(family);
        EXPECT_TRUE(MissingCharacters(text, QFont(QLatin1String(family), 13)).isEmpty());
        EXPECT_FALSE(QFont::substitutes(QLatin1String(family)).isEmpty());
    }
}

// The Agent's error texts, as every prompt that reports a failure shows them: in the locale's own
// language (the English locales excepted), every character drawn, the prompt's own screenshot.
TEST_F(LocaleScreens, EveryLocaleShowsTheAgentsErrorsInItsLanguage) {
    const int codes[] = {807,  2100, 2101, 2110, 2111, 2112, 2113, 2115, 2116, 2126, 2130, 2131, 2132,
                         2140, 2150, 2151, 2160, 2200, 2212, 2213, 2220, 2230, 2231, 2300, 2310, 2400,
                         2421, 2422, 2423, 2424, 2425, 2430, 2431, 2432, 2433, 2500, 2511, 2601, 2600};
    const QString folder = QStringLiteral("/home/player/Games/Dravoth Realms");
    const auto texts = [&] {
        QStringList all;
        for (const int code : codes) all << Kestrin::GetAgentErrorText(code, std::string());
        all << Kestrin::GetFolderNotWritableText(folder) << Kestrin::GetDownloadErrorText()
            << Kestrin::GetInstallFileDownloadFailedText(QStringLiteral("http://cdn.example/drv/install.db"))
            << Kestrin::GetCommunicationFailedText(QStringLiteral("Vexmoor Launcher"),
                                                   QStringLiteral("http://us.patch.example/"));
        return all;
    };
    ASSERT_TRUE(translators_.loadLocalization("enUS", "enUS", "US"));
    const QStringList english = texts();
    for (const char* locale : kLocales) {
        SCOPED_TRACE(locale);
        ASSERT_TRUE(translators_.loadLocalization(locale, locale, "US"));
        QCoreApplication::processEvents();
        const QStringList shown = texts();
        ASSERT_EQ(shown.size(), english.size());
        const bool englishLocale = std::string(locale).rfind("en", 0) == 0;
        for (int i = 0; i < shown.size(); ++i) {
            if (!englishLocale) {
                EXPECT_NE(shown[i], english[i]) << "untranslated: " << english[i].toStdString();
            }
            EXPECT_TRUE(MissingCharacters(shown[i], QFont(QStringLiteral("DejaVu Sans"), 13)).isEmpty())
                << shown[i].toStdString();
        }
        Prompt prompt(Kestrin::GetFolderNotWritableText(folder), Prompt::Ok);
        prompt.show();
        QCoreApplication::processEvents();
        WidgetTest::SaveShot(&prompt, QStringLiteral("locale-%1-prompt").arg(QLatin1String(locale)));
        for (const auto& [text, font] : ShownTexts(&prompt)) {
            const QString missing = MissingCharacters(text, font);
            EXPECT_TRUE(missing.isEmpty())
                << "\"" << text.toStdString() << "\" misses \"" << missing.toStdString() << "\"";
        }
        prompt.hide();
    }
}

// A proposed folder that cannot be written, refused before the install starts, is told in German
// to a German player.
TEST_F(LocaleScreens, TheGermanPlayerIsToldInGermanThatTheProposedFolderCannotBeWritten) {
    ASSERT_TRUE(translators_.loadLocalization("deDE", "deDE", "DE"));
    Kestrin::Game* game = Kestrin::GetCurrentGame();
    game->gameLocale = "deDE";
    game->installDir = "/proc/self/Dravoth Realms";  // no one may write there, root neither
    game->defaultGameDirName = "Dravoth Realms";
    OptionsScreen::SetAgreementRead(true);
    OptionsScreen screen;
    int tickets = 0;
    QObject::connect(&screen, &OptionsScreen::installTicketSubmitted, [&](Kestrin::InstallTicket* ticket) {
        ++tickets;
        delete ticket;
    });
    QString told;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* prompt = qobject_cast<Prompt*>(window);
            if (!prompt || !prompt->isVisible() || !told.isEmpty()) continue;
            const auto* label = prompt->findChild<QLabel*>(QStringLiteral("textBrowser"));
            told = label ? label->text() : QStringLiteral("<no text>");
            WidgetTest::SaveShot(prompt, QStringLiteral("locale-deDE-proposed-folder-not-writable"));
            prompt->accept();
        }
    });
    answer.start(0);
    screen.on_acceptEulaButton_clicked();
    answer.stop();
    OptionsScreen::SetAgreementRead(false);
    EXPECT_EQ(tickets, 0);
    told.replace(QLatin1Char('\n'), QLatin1Char(' '));
    EXPECT_TRUE(told.contains(QStringLiteral(
                    "Der Ordner unter /proc/self/Dravoth Realms konnte nicht geschrieben werden")) ||
                told.contains(QStringLiteral(
                    "In den Ordner unter /proc/self/Dravoth Realms konnte nicht geschrieben werden")))
        << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("could not be written"))) << told.toStdString();
}

}  // namespace
