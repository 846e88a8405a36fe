/*
 * Tests the form loader, the translator and the splash window against small fixtures made on the
 * spot and against the resources built into the program. The search path, the default locale, the
 * installed translator and the current game are shared by the whole process, so tests that depend
 * on them set or clear them first and the later ones reset them at the end. Forms that fail to
 * load are also checked through the launcher log.
 */
#include "Launcher/Forms/Forms.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QPushButton>
#include <QResource>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <fstream>
#include <sstream>
#include <string>

#include "Launcher/Core/Game.h"
#include "Launcher/Core/LogPaths.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Widgets/PushButton.h"
#include "WidgetTestSupport.h"

namespace {

using WidgetTest::App;

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Only the given product's root answers bare resource names, as in a launcher serving one game.
void UseProduct(const QString& root) {
    // The paths are dropped first, since they would otherwise add up from test to test. An empty
    // root leaves no product at all.
    QDir::setSearchPaths(QStringLiteral("kestrin"), QStringList());
    if (!root.isEmpty()) Kestrin::AddResourceSearchPath(root);
}

// Reads the log from its beginning, so a search also meets messages of earlier tests; the tests
// look for form names of their own.
std::string ReadLog() {
    std::ifstream in(Kestrin::GetLogFilePath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A dialog form in the shape the launcher's forms have: widgets placed on the root, a style sheet
// and modality on it, one custom and one plain button.
const char kFixtureForm[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>FixtureClass</class>
 <widget class="QDialog" name="FixtureClass">
  <property name="geometry"><rect><x>0</x><y>0</y><width>321</width><height>123</height></rect></property>
  <property name="windowModality"><enum>Qt::ApplicationModal</enum></property>
  <property name="sizePolicy"><sizepolicy hsizetype="Fixed" vsizetype="Expanding"><horstretch>0</horstretch><verstretch>0</verstretch></sizepolicy></property>
  <property name="styleSheet"><string notr="true">QDialog { background: #123456; }</string></property>
  <widget class="QVPushButton" name="okButton">
   <property name="geometry"><rect><x>10</x><y>10</y><width>100</width><height>30</height></rect></property>
   <property name="text"><string comment="allcaps">Ok</string></property>
  </widget>
  <widget class="QPushButton" name="plainButton">
   <property name="geometry"><rect><x>120</x><y>10</y><width>100</width><height>30</height></rect></property>
  </widget>
  <widget class="QLineEdit" name="edit">
   <property name="geometry"><rect><x>10</x><y>50</y><width>100</width><height>30</height></rect></property>
  </widget>
 </widget>
 <customwidgets>
  <customwidget><class>QVPushButton</class><extends>QPushButton</extends><header>PushButton.h</header></customwidget>
 </customwidgets>
</ui>
)";

// connectSlotsByName finds the slot by its name: on_, the object name okButton from the fixture
// form, and the signal clicked. Renaming one side alone would leave the click uncounted.
class SlotDialog : public QDialog {
    Q_OBJECT
public:
    int clicks = 0;
public Q_SLOTS:
    void on_okButton_clicked() { ++clicks; }
};

class FormLoader : public ::testing::Test {
protected:
    // Runs before each test, after the fixture member was built. Without a product root, no
    // product's form can be found in place of the fixture's.
    void SetUp() override {
        App();
        UseProduct(QString());
    }
    // GoogleTest makes a new test object for each test, so the fixture form is set up and dropped
    // with it.
    WidgetTest::Resources fixture{{{"Fixture.ui", Bytes(kFixtureForm)}}};
};

TEST_F(FormLoader, MakesTheLaunchersWidgetsForTheirClassNames) {
    ASSERT_TRUE(fixture.ok());
    QWidget target;
    QWidget* root = Kestrin::LoadForm(&target, "Fixture", false);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->parentWidget(), &target);
    EXPECT_EQ(target.size(), QSize(321, 123));

    auto* ok = target.findChild<QPushButton*>("okButton");
    auto* plain = target.findChild<QPushButton*>("plainButton");
    ASSERT_TRUE(ok && plain);
    // Both elements are found as QPushButton, so the cast is what shows which class was really
    // made.
    EXPECT_NE(qobject_cast<QVPushButton*>(ok), nullptr);
    EXPECT_EQ(qobject_cast<QVPushButton*>(plain), nullptr);
    EXPECT_STREQ(plain->metaObject()->className(), "QPushButton");
    // Without adoption the widgets stay under the form's root.
    EXPECT_EQ(ok->parentWidget(), root);
}

TEST_F(FormLoader, AdoptedFormPutsItsWidgetsAndLooksOnTheDialog) {
    ASSERT_TRUE(fixture.ok());
    QDialog dialog;
    QWidget* root = Kestrin::LoadForm(&dialog, "Fixture", true);
    ASSERT_NE(root, nullptr);

    for (const char* name : {"okButton", "plainButton", "edit"}) {
        auto* widget = dialog.findChild<QWidget*>(name);
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_EQ(widget->parentWidget(), &dialog) << name;
        EXPECT_EQ(widget->focusPolicy(), Qt::NoFocus) << name;
    }
    EXPECT_TRUE(root->findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(dialog.styleSheet(), QStringLiteral("QDialog { background: #123456; }"));
    EXPECT_EQ(dialog.size(), QSize(321, 123));
    // Modality, size policy and style sheet are set on the form's root, so finding them on the
    // dialog shows that they were copied.
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(dialog.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(dialog.focusPolicy(), Qt::StrongFocus);
}

TEST_F(FormLoader, TiesSlotsNamedAfterTheFormsWidgets) {
    ASSERT_TRUE(fixture.ok());
    SlotDialog dialog;
    ASSERT_NE(Kestrin::LoadForm(&dialog, "Fixture", true), nullptr);
    auto* ok = dialog.findChild<QPushButton*>("okButton");
    ASSERT_NE(ok, nullptr);
    ok->click();
    EXPECT_EQ(dialog.clicks, 1);
}

TEST_F(FormLoader, MissingFormOrTargetGivesNull) {
    // Returns before a file is opened, so nothing is logged for it.
    EXPECT_EQ(Kestrin::LoadForm(nullptr, "Fixture", true), nullptr);

    QDialog dialog;
    EXPECT_EQ(Kestrin::LoadForm(&dialog, "NoSuchForm", true), nullptr);
    // A failed load must leave the dialog as empty as it was.
    EXPECT_TRUE(dialog.children().isEmpty());
    EXPECT_NE(ReadLog().find("Form NoSuchForm could not be loaded"), std::string::npos);

    // A file that is no form is refused the same way.
    WidgetTest::Resources broken{{{"Broken.ui", Bytes("<ui><widget class=")}}};
    ASSERT_TRUE(broken.ok());
    // This file opens but its XML breaks off, so the failure comes from the loader and not from
    // the file.
    EXPECT_EQ(Kestrin::LoadForm(&dialog, "Broken", true), nullptr);
    EXPECT_NE(ReadLog().find("Form Broken could not be loaded"), std::string::npos);
}

TEST_F(FormLoader, LoadsNoDesignerPlugins) {
    QVUiLoader loader;
    // QUiLoader starts with designer folders taken from the application's library paths, so an
    // empty list shows that the constructor cleared them.
    EXPECT_TRUE(loader.pluginPaths().isEmpty());
    EXPECT_TRUE(loader.isLanguageChangeEnabled());
}

TEST(BuiltInForms, EveryFormOfEveryProductLoads) {
    App();
    for (const char* product : {"tx2", "drv", "m3"}) {
        UseProduct(QStringLiteral("/") + product);
        const QStringList forms = QDir(QStringLiteral(":/") + product).entryList({"*.ui"}, QDir::Files);
        // An empty list would let the loop below pass without testing a thing.
        EXPECT_FALSE(forms.isEmpty()) << product;
        for (const QString& form : forms) {
            QDialog dialog;
            const QString name = form.chopped(3);
            EXPECT_NE(Kestrin::LoadForm(&dialog, name, true), nullptr)
                << product << " " << name.toStdString();
        }
        // Every product ships these.
        EXPECT_TRUE(forms.contains("Prompt.ui")) << product;
    }
    UseProduct(QString());
}

TEST(BuiltInResources, HoldTheTranslationsAndFonts) {
    App();
    for (const char* locale : {"de_DE", "en_GB", "en_SG", "en_US", "es_ES", "es_MX", "fr_FR", "it_IT",
                               "ko_KR", "pl_PL", "pt_BR", "pt_PT", "ru_RU", "tr_TR", "zh_CN", "zh_TW"}) {
        QVTranslator translator;
        // load reports false for a missing or unreadable file, so this checks presence and format,
        // not the texts.
        EXPECT_TRUE(translator.load(QStringLiteral(":/loc/") + locale)) << locale;
    }
    for (const char* language :
         {"de", "en", "es", "fr", "it", "ko", "pl", "pt", "ru", "tr", "zh_CN", "zh_TW"}) {
        QTranslator translator;
        EXPECT_TRUE(translator.load(QStringLiteral(":/loc/qt/") + language)) << language;
    }
    // Qt's built-in configuration stays out: it would hide the system's Qt plug-ins.
    EXPECT_FALSE(QFile::exists(QStringLiteral(":/qt/etc/qt.conf")));
    // TX2 and DRV carry the interface sounds as Ogg Vorbis; M3 has none.
    for (const char* sound : {"Startup", "Eula", "BeginInstall", "InstallFailed", "PageLink", "ExternalLink",
                              "Hover", "PlayButton", "BuildOptimized"}) {
        for (const char* product : {"tx2", "drv"}) {
            QFile file(QStringLiteral(":/%1/%2.ogg").arg(product, sound));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << product << " " << sound;
            const QByteArray data = file.readAll();
            // An Ogg stream opens with the capture pattern OggS, and a Vorbis identification
            // header carries the word vorbis.
            EXPECT_TRUE(data.startsWith("OggS")) << sound;
            EXPECT_TRUE(data.contains("vorbis")) << sound;
        }
        EXPECT_FALSE(QFile::exists(QStringLiteral(":/m3/%1.ogg").arg(sound)));
    }
    // The product fonts are real faces.
    for (const char* font : {":/tx2/VexmoorSans-Reg.ttf", ":/drv/Vexmoor Serif TT", ":/m3/Sylfaen"}) {
        QFile file(QString::fromLatin1(font));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << font;
        // The size bound rules out an empty or tiny file; the font itself is not parsed.
        EXPECT_GT(file.size(), 10000) << font;
    }
}

// A translation file of the given messages (context, source, disambiguation, translation),
// compiled by lrelease into the folder.
bool CompileTranslation(const std::string& folder, const std::string& language,
                        const std::vector<std::array<const char*, 4>>& messages) {
    // The strings go into the XML and the folder into a quoted shell command as they are, so
    // messages must not hold markup characters such as an ampersand, nor the folder a single
    // quote.
    std::ofstream ts(folder + "/fixture.ts");
    ts << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\""
       << language << "\">\n";
    for (const auto& m : messages) {
        ts << "<context><name>" << m[0] << "</name><message><source>" << m[1] << "</source>";
        // A null disambiguation leaves the element out, which makes a separate entry from the one
        // marked "allcaps".
        if (m[2]) ts << "<comment>" << m[2] << "</comment>";
        ts << "<translation>" << m[3] << "</translation></message></context>\n";
    }
    ts << "</TS>\n";
    // Closing writes out the buffered text before lrelease reads the file.
    ts.close();
    const std::string command = std::string(LRELEASE_PROGRAM) + " -silent '" + folder + "/fixture.ts' -qm '" +
                                folder + "/fixture.qm'";
    return std::system(command.c_str()) == 0;
}

// "allcaps" captions in capitals, the Turkish dotted capital only under the Turkish interface,
// other disambiguations untouched, and the source kept where nothing is translated.
TEST(Translator, AllCapsAndFallback) {
    App();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(CompileTranslation(folder.path().toStdString(), "tr_TR",
                                   {{{"Form", "Install", "allcaps", "Y\u00fckle i\u015fte"}},
                                    {{"Form", "Install", nullptr, "Y\u00fckle i\u015fte"}},
                                    {{"Form", "Install", "menu", "Y\u00fckle i\u015fte"}},
                                    {{"Prompt", "Cancel", "allcaps", "\u0130ptal"}}}));
    struct Case {
        const char* uiLocale;
        const char* context;
        const char* source;
        const char* disambiguation;
        const char* shown;
    };
    const Case cases[] = {
        {"trTR", "Form", "Install", "allcaps", "Y\u00dcKLE \u0130\u015eTE"},
        {"enUS", "Form", "Install", "allcaps", "Y\u00dcKLE I\u015eTE"},
        {"trTR", "Form", "Install", nullptr, "Y\u00fckle i\u015fte"},
        {"trTR", "Form", "Install", "menu", "Y\u00fckle i\u015fte"},
        {"trTR", "Prompt", "Cancel", "allcaps", "\u0130PTAL"},
        {"trTR", "Form", "Not translated", "allcaps", "Not translated"},
        {"trTR", "Nowhere", "in the source", nullptr, "in the source"},
    };
    QVTranslator translator;
    ASSERT_TRUE(translator.load(folder.filePath("fixture.qm")));
    // Installed because the lookups go through QCoreApplication, which gives back the source text
    // when no translator has an entry.
    QCoreApplication::installTranslator(&translator);
    for (const Case& c : cases) {
        Kestrin::GameRegistry::Teardown();
        Kestrin::GetCurrentGame()->uiLocale = c.uiLocale;
        EXPECT_EQ(QCoreApplication::translate(c.context, c.source, c.disambiguation),
                  QString::fromUtf8(c.shown))
            << c.uiLocale << " " << c.source << " " << (c.disambiguation ? c.disambiguation : "");
    }
    QCoreApplication::removeTranslator(&translator);
    Kestrin::GameRegistry::Teardown();
}

// The launcher's own German file upper-cases the prompt form's captions.
TEST(Translator, BuiltInFileMarksThePromptsCaptions) {
    App();
    Kestrin::GameRegistry::Teardown();
    Kestrin::GetCurrentGame()->uiLocale = "deDE";
    QVTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/loc/de_DE")));
    EXPECT_EQ(translator.translate("PromptClass", "Yes", "allcaps"), QStringLiteral("JA"));
    // Without the mark the caption keeps its normal spelling, which shows that the capitals come
    // from the disambiguation.
    EXPECT_EQ(translator.translate("Prompt", "Cancel"), QStringLiteral("Abbrechen"));
    Kestrin::GameRegistry::Teardown();
}

// Reads the picture through QResource with an explicit locale, apart from the default locale that
// the splash goes by. The fixed format matters because QImage comparison also takes the format
// into account.
QImage Expected(const QString& path, const QLocale& locale) {
    QResource resource(path, locale);
    return QImage::fromData(resource.uncompressedData()).convertToFormat(QImage::Format_ARGB32);
}

TEST(SplashTest, ShowsTheProductsPictureForTheLocaleCentred) {
    App();
    // A default-made QLocale is a copy of the current default, kept to be restored at the end.
    const QLocale saved;
    struct Case {
        const char* product;
        const char* locale;
        const char* pictureLocale;  // null: no picture at all
    };
    // "C" names the picture without a locale: en_US and tr_TR are expected to fall back to it,
    // de_DE and zh_TW to have their own under /tx2.
    const Case cases[] = {
        {"/tx2", "de_DE", "de_DE"}, {"/tx2", "zh_TW", "zh_TW"}, {"/tx2", "en_US", "C"},
        {"/tx2", "tr_TR", "C"},     {"/drv", "de_DE", nullptr}, {"/m3", "en_US", nullptr},
    };
    const QImage fallback = Expected(":/tx2/splash.png", QLocale::c());
    ASSERT_FALSE(fallback.isNull());
    for (const Case& c : cases) {
        UseProduct(c.product);
        // Must come before the splash is made, as its constructor loads the picture for the
        // default locale.
        QLocale::setDefault(QLocale(c.locale));
        Splash splash;
        EXPECT_TRUE(splash.windowFlags() & Qt::SplashScreen);
        EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_TRUE(splash.testAttribute(Qt::WA_TranslucentBackground));
        EXPECT_FALSE(splash.testAttribute(Qt::WA_ShowModal));
        if (!c.pictureLocale) {
            EXPECT_EQ(splash.size(), QSize(0, 0)) << c.product;
            continue;
        }
        const QImage expected = Expected(":/tx2/splash.png", QLocale(c.pictureLocale));
        const QImage shown =
            splash.pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(shown, expected) << c.locale;
        // Equal to the fallback exactly when the fallback is expected, so a localised picture that
        // merely repeats the neutral one fails the test.
        EXPECT_EQ(shown == fallback, std::string(c.pictureLocale) == "C") << c.locale;
        EXPECT_EQ(splash.size(), expected.size());

        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The centring of the constructor worked out again; it holds where the new window belongs
        // to the primary screen.
        EXPECT_EQ(splash.pos(), QPoint((area.left() + area.right()) / 2 - (splash.width() - 1) / 2,
                                       (area.top() + area.bottom()) / 2 - (splash.height() - 1) / 2));
    }
    // The default locale and the search paths outlive this test, so both are reset here.
    QLocale::setDefault(saved);
    UseProduct(QString());
}

}  // namespace

#include "Forms_test.moc"
