// The welcome, options and progress screens in each of the launcher's locales, with the product's fonts and
// the built-in translations as the UI controller loads them: every character a label or button
// shows is drawn by a face that has its glyph, never the missing-glyph box, each single-line text
// fits the widget that shows it, and the ready screen and the prompts of the Agent's and the flow's
// errors are in the locale's language, and every text of the flow, the main window, the regions and
// the sizes has a finished translation. A screenshot of each goes to the build's test-artifacts for a
// person to look at.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGlyphRun>
#include <QLabel>
#include <QLocale>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTimer>
#include <QTranslator>
#include <QXmlStreamReader>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Launcher/AgentClient/AgentErrors.h"
#include "Launcher/Core/CommandLine.h"
#include "Launcher/Core/Game.h"
#include "Launcher/Core/Results.h"
#include "Launcher/Core/Sizes.h"
#include "Launcher/Flow/FlowController.h"
#include "Launcher/Flow/testdata/ScriptedBackend.h"
#include "Launcher/Forms/Forms.h"
#include "Launcher/Forms/Prompt.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Screens/InstallScreen.h"
#include "Launcher/Screens/OptionsScreen.h"
#include "Launcher/Screens/ProgressScreen.h"
#include "Launcher/UI/Localization.h"
#include "Launcher/UI/MainWindow.h"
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

// The locale's file name in the built-in translations: "deDE" is ":/loc/de_DE".
QString QtLocaleName(const char* locale) {
    const QString name = QLatin1String(locale);
    return name.left(2) + QLatin1Char('_') + name.mid(2);
}

// The placeholders (%1, %2, ...) a text has, each once.
std::set<std::string> Placeholders(const QString& text) {
    std::set<std::string> found;
    auto it = QRegularExpression(QStringLiteral("%\\d")).globalMatch(text);
    while (it.hasNext()) found.insert(it.next().captured().toStdString());
    return found;
}

// The texts the sources of the folder (and its subfolders) whose names match the filters hand to a
// call whose opening the pattern finds, adjacent literals joined as the compiler joins them. Tests, their
// data and the developer's test window are not the player's texts.
QStringList SourceTexts(const QString& folder, const QStringList& filters, const QString& opening) {
    QStringList texts;
    const QRegularExpression call(opening + QStringLiteral(R"re(((?:"(?:[^"\\]|\\.)*"\s*)+))re"));
    const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
    QDirIterator files(QStringLiteral(VEXMOOR_SOURCE_DIR "/") + folder, filters, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.endsWith(QLatin1String("_test.cpp")) || path.contains(QLatin1String("/testdata/")) ||
            path.contains(QLatin1String("/TestWindow/")))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << path.toStdString();
            continue;
        }
        const QString code = QString::fromUtf8(file.readAll());
        for (auto calls = call.globalMatch(code); calls.hasNext();) {
            QString text;
            for (auto parts = literal.globalMatch(calls.next().captured(1)); parts.hasNext();)
                text += parts.next().captured(1);
            text.replace(QRegularExpression(QStringLiteral(R"re(\\(.))re")), QStringLiteral("\\1"));
            texts << text;
        }
    }
    return texts;
}

// The texts the flow's sources hand to tr(), plain or as FlowController::tr(). The flow's only
// translated class is its controller, so every one of them is looked up in the controller's context.
QStringList FlowSourceTexts() {
    return SourceTexts(QStringLiteral("Launcher/Flow"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                       QStringLiteral(R"re((?<![\w:])(?:FlowController::)?tr\(\s*)re"));
}

// The texts the launcher's sources translate in the named context, by QCoreApplication::translate
// or marked for it by QT_TRANSLATE_NOOP.
QStringList ContextSourceTexts(const QString& context) {
    return SourceTexts(QStringLiteral("Launcher"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                       QStringLiteral(R"re((?:QCoreApplication::translate|QT_TRANSLATE_NOOP)\(\s*")re") +
                           QRegularExpression::escape(context) + QStringLiteral(R"re("\s*,\s*)re"));
}

// The messages the translation files leave unfinished or empty, as "<locale>\n<context>\n<source>":
// lrelease carries an unfinished translation into the built-in file all the same, so only the .ts
// file tells it from a finished one.
std::set<QString> UnfinishedTranslations() {
    std::set<QString> found;
    QDirIterator files(QStringLiteral(VEXMOOR_SOURCE_DIR "/Launcher/Resources/translations"),
                       {QStringLiteral("*.ts")}, QDir::Files);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << file.fileName().toStdString();
            continue;
        }
        QXmlStreamReader xml(&file);
        QString language, context, source;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) continue;
            const auto element = xml.name();
            if (element == QLatin1String("TS")) {
                language = xml.attributes().value(QLatin1String("language")).toString();
            } else if (element == QLatin1String("name")) {
                context = xml.readElementText();
            } else if (element == QLatin1String("source")) {
                source = xml.readElementText();
            } else if (element == QLatin1String("translation")) {
                const bool unfinished =
                    xml.attributes().value(QLatin1String("type")) == QLatin1String("unfinished");
                if (xml.readElementText().isEmpty() || unfinished)
                    found.insert(language + QLatin1Char('\n') + context + QLatin1Char('\n') + source);
            }
        }
        EXPECT_FALSE(xml.hasError()) << file.fileName().toStdString() << ": "
                                     << xml.errorString().toStdString();
    }
    return found;
}

// Every source text has a finished translation in every locale under the context, with the
// source's placeholders and every character drawn; the English locales carry the source text itself.
void ExpectTranslatedInEveryLocale(const char* context, const QStringList& sources) {
    const std::set<QString> unfinished = UnfinishedTranslations();
    for (const char* locale : kLocales) {
        SCOPED_TRACE(locale);
        QTranslator translator;
        ASSERT_TRUE(translator.load(QtLocaleName(locale), QStringLiteral(":/loc")));
        const bool englishLocale = std::string(locale).rfind("en", 0) == 0;
        for (const QString& source : sources) {
            const QString translation = translator.translate(context, source.toUtf8().constData());
            EXPECT_FALSE(translation.isEmpty())
                << "no translation of \"" << source.toStdString() << "\" in " << context;
            EXPECT_EQ(unfinished.count(QtLocaleName(locale) + QLatin1Char('\n') + QLatin1String(context) +
                                       QLatin1Char('\n') + source),
                      0u)
                << "unfinished: \"" << source.toStdString() << "\" in " << context;
            if (translation.isEmpty()) continue;
            if (englishLocale) {
                EXPECT_EQ(translation, source);
            }
            EXPECT_EQ(Placeholders(translation), Placeholders(source)) << translation.toStdString();
            EXPECT_TRUE(MissingCharacters(translation, QFont(QStringLiteral("DejaVu Sans"), 13)).isEmpty())
                << translation.toStdString();
        }
    }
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
        Kestrin::SetCommandLineArgumentsSeam({});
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

// The flow's own prompts, as the flow reports them when the game is not installed and when the
// back end's answer is missing or failed: in the locale's language (the English locales excepted),
// every character drawn, the prompt's screenshot.
TEST_F(LocaleScreens, EveryLocaleShowsTheFlowsPromptsInItsLanguage) {
    Kestrin::SetCommandLineArgumentsSeam({QStringLiteral("launcher"), QStringLiteral("--game=DRV")});
    const auto told = [] {
        QStringList texts;
        FlowTesting::ScriptedBackend backend;
        auto flow = std::make_unique<Kestrin::FlowController>(&backend);
        QObject::connect(flow.get(), &Kestrin::FlowController::fatalErrorOccurred,
                         [&](const QString& text) { texts << text; });
        flow->SetApplicationMode(Kestrin::kModeLauncher);
        Kestrin::GetCurrentGame()->gamePath.clear();
        flow->SetStateForTesting("CheckInstalled");
        Kestrin::Command command;
        command.type = 16;
        command.uid = "DRV";
        Kestrin::ResultHandle absent;
        absent.Create<Kestrin::GamePresentResult>(command)->present = false;
        flow->HandleResult(absent);
        Kestrin::ResultHandle missing;
        flow->HandleResult(missing);
        backend.PushFailure(19, 6, "the request failed");
        backend.PushFailure(19, 8, "the request failed");
        for (Kestrin::ResultHandle failed; backend.WaitForResult(failed, 0);) flow->HandleResult(failed);
        // The flow takes the game records with it when it ends: the test's game comes back.
        flow.reset();
        Kestrin::GameRegistry::Instance().SetCurrentProductCode("DRV");
        return texts;
    };
    ASSERT_TRUE(translators_.loadLocalization("enUS", "enUS", "US"));
    const QStringList english = told();
    ASSERT_EQ(english.size(), 4) << english.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(english[0], Kestrin::GetProductName() +
                              QStringLiteral(" is not installed.  Please install it with its setup "
                                             "program, then start it again."));
    EXPECT_TRUE(english[1].startsWith(QLatin1String("A communication error occurred")))
        << english[1].toStdString();
    EXPECT_TRUE(english[2].startsWith(QLatin1String("An internal error occurred")))
        << english[2].toStdString();
    EXPECT_EQ(english[3], english[1]);
    for (const char* locale : kLocales) {
        SCOPED_TRACE(locale);
        ASSERT_TRUE(translators_.loadLocalization(locale, locale, "US"));
        QCoreApplication::processEvents();
        const QStringList shown = told();
        ASSERT_EQ(shown.size(), english.size());
        const bool englishLocale = std::string(locale).rfind("en", 0) == 0;
        for (int i = 0; i < shown.size(); ++i) {
            if (englishLocale) {
                EXPECT_EQ(shown[i], english[i]);
            } else {
                EXPECT_NE(shown[i], english[i]) << "untranslated: " << english[i].toStdString();
            }
            // The product's name went into its place.
            if (i == 0) {
                EXPECT_TRUE(shown[i].contains(Kestrin::GetProductName())) << shown[i].toStdString();
            }
        }
        for (int i : {0, 1}) {
            Prompt prompt(shown[i], Prompt::Ok);
            prompt.show();
            QCoreApplication::processEvents();
            WidgetTest::SaveShot(&prompt,
                                 QStringLiteral("locale-%1-flow-prompt-%2")
                                     .arg(QLatin1String(locale), i == 0 ? QStringLiteral("not-installed")
                                                                        : QStringLiteral("communication")));
            int checked = 0;
            for (const auto& [text, font] : ShownTexts(&prompt)) {
                checked += text.contains(shown[i].left(8)) ? 1 : 0;
                const QString missing = MissingCharacters(text, font);
                EXPECT_TRUE(missing.isEmpty())
                    << "\"" << text.toStdString() << "\" misses \"" << missing.toStdString() << "\"";
            }
            EXPECT_GT(checked, 0) << "the prompt does not show \"" << shown[i].toStdString() << "\"";
            prompt.hide();
        }
    }
}

// Every text the flow's sources translate has a finished translation in every locale's built-in
// file, with the source's placeholders; the English locales carry the source text itself.
TEST_F(LocaleScreens, EveryTextOfTheFlowIsTranslatedInEveryLocale) {
    const QStringList sources = FlowSourceTexts();
    // The reading of the sources found the texts the flow is known to show.
    EXPECT_TRUE(sources.contains(QStringLiteral(
        "%1 is not installed.  Please install it with its setup program, then start it again.")))
        << sources.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(sources.contains(QStringLiteral(
        "A communication error occurred, please restart.  If problems persist contact customer support.")));
    EXPECT_TRUE(sources.contains(QStringLiteral(
        "%1 cannot be launched from a folder that has one of the following characters: *><|?\"")));
    ExpectTranslatedInEveryLocale(Kestrin::FlowController::staticMetaObject.className(), sources);
}

// Every text the main window translates in its own context (its menus and prompts, and those the UI
// controller and the product's start-up show under its name: the other launcher running, the
// optimisation prompt and its buttons, the unknown product), the region names, the size units and
// the percentage, and the launcher's common name: each has a finished translation in every locale.
TEST_F(LocaleScreens, EveryTextOfTheWindowTheRegionsAndTheSizesIsTranslatedInEveryLocale) {
    struct Context {
        const char* name;
        QStringList sources;
        QStringList known;  // texts the reading of the sources must have found
    };
    const QStringList windowTexts =
        ContextSourceTexts(QStringLiteral("Kestrin::MainWindow")) +
        SourceTexts(QStringLiteral("Launcher/UI"),
                    {QStringLiteral("MainWindow.cpp"), QStringLiteral("MainWindow.h")},
                    QStringLiteral(R"re((?<![\w:])(?:MainWindow::)?tr\(\s*)re"));
    const Context contexts[] = {
        {Kestrin::MainWindow::staticMetaObject.className(),
         windowTexts,
         {QStringLiteral("Options"),
          QStringLiteral(
              "The %1 launcher is already running. Please close it before running the %2 launcher."),
          QStringLiteral(
              "Your installation of %1 must be optimized before you can play. This process takes 15-60 "
              "minutes and should not be canceled once it begins. Do you wish to proceed?"),
          QStringLiteral("Begin"), QStringLiteral("Close Launcher"),
          QStringLiteral("Please run the game launcher from your game directory."),
          QStringLiteral("Product code (%1) not recognized."),
          QStringLiteral("Are you sure you want to reset all game preferences?")}},
        {"Region",
         ContextSourceTexts(QStringLiteral("Region")),
         {QStringLiteral("Americas"), QStringLiteral("Europe"), QStringLiteral("Asia"),
          QStringLiteral("Southeast Asia"), QStringLiteral("Korea / Taiwan"), QStringLiteral("China")}},
        {"Sizes",
         ContextSourceTexts(QStringLiteral("Sizes")),
         {QStringLiteral(" Bytes"), QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB"),
          QStringLiteral("%1%")}},
        {"KestrinCommon",
         ContextSourceTexts(QStringLiteral("KestrinCommon")),
         {QStringLiteral("Vexmoor Launcher")}},
    };
    for (const Context& context : contexts) {
        SCOPED_TRACE(context.name);
        for (const QString& text : context.known)
            EXPECT_TRUE(context.sources.contains(text))
                << text.toStdString() << " not in "
                << context.sources.join(QStringLiteral(" | ")).toStdString();
        ExpectTranslatedInEveryLocale(context.name, context.sources);
    }
}

// Sizes and percentages as each language writes them: its own units where it has them, its own
// percent form, the locale's decimal mark.
TEST_F(LocaleScreens, SizesAndPercentagesTakeEachLanguagesForm) {
    const struct {
        const char* locale;
        const char* size;        // 13.1 million bytes
        const char* bytes;       // 512 bytes
        const char* percentage;  // 42.5
    } cases[] = {
        {"enUS", "13.1MB", "512 Bytes", "42.5%"},        {"deDE", "13,1MB", "512 Bytes", "42.5\u00a0%"},
        {"frFR", "13,1Mo", "512 octets", "42.5\u00a0%"}, {"ruRU", "13,1МБ", "512 байт", "42.5%"},
        {"trTR", "13,1MB", "512 bayt", "%42.5"},         {"zhTW", "13.1MB", "512 位元組", "42.5%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        ASSERT_TRUE(translators_.loadLocalization(c.locale, c.locale, "US"));
        EXPECT_EQ(Kestrin::FormatSize(13'100'000), QString::fromUtf8(c.size));
        EXPECT_EQ(Kestrin::FormatSize(512), QString::fromUtf8(c.bytes));
        EXPECT_EQ(QCoreApplication::translate("Sizes", "%1%").arg(QStringLiteral("42.5")),
                  QString::fromUtf8(c.percentage));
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
