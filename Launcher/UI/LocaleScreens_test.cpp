// The welcome, options and progress screens in each of the launcher's locales, with the product's fonts and
// the built-in translations as the UI controller loads them: every character a label or button
// shows is drawn by a face that has its glyph, never the missing-glyph box, each single-line text
// fits the widget that shows it, and the ready screen is in the locale's language. A screenshot of each
// goes to the build's test-artifacts for a person to look at.
#include <gtest/gtest.h>

#include <QAbstractButton>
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
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Launcher/Core/Game.h"
#include "Launcher/Forms/Forms.h"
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

}  // namespace
