// The UI controller's start-up and shut-down over a scripted back end, on Qt's offscreen platform:
// what the command line, the settings and resource files beside the tome path, the fonts and the
// translations make of the current game, and what the controller leaves behind when it goes.
#include "Launcher/UI/UIController.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMetaType>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "Launcher/Core/CommandLine.h"
#include "Launcher/Core/ConnectionInfo.h"
#include "Launcher/Core/Game.h"
#include "Launcher/Core/Locales.h"
#include "Launcher/Flow/CrashReporting.h"
#include "Launcher/Flow/FlowController.h"
#include "Launcher/Flow/testdata/LogCapture.h"
#include "Launcher/Flow/testdata/ScriptedBackend.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Sound/Sound.h"
#include "Launcher/TestWindow/TestWindow.h"
#include "Launcher/TestWindow/testdata/TestWindowSupport.h"
#include "Launcher/UI/MainWindow.h"
#include "Launcher/Widgets/FramelessDialog.h"
#include "Platform/Carbon/MemoryDevice.h"
#include "WidgetTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Kestrin::GetCurrentGame;
using Kestrin::UIController;

// A folder of the test's own, removed with it.
class TempFolder {
public:
    // mkdtemp replaces the X's in place, so it needs a writable buffer. If it fails, path_ stays
    // empty and the destructor finds nothing to remove.
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "uicontroller-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        // Links inside the folder are removed themselves, not what they point to, which matters
        // for the tests that link to device and sysfs files.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// A binary resource file packed by rcc from (resource path, bytes) pairs at the root.
std::string PackResources(const fs::path& folder,
                          const std::vector<std::pair<std::string, std::string>>& files) {
    // The bytes go to file0, file1 and so on, and only the alias carries the resource path, so an
    // alias may contain slashes without folders being made for it. A second call in the same
    // folder overwrites these files, which is why the pack is returned as bytes and not as a path.
    std::ofstream qrc(folder / "pack.qrc");
    qrc << "<RCC><qresource prefix=\"/\">\n";
    int number = 0;
    for (const auto& [alias, bytes] : files) {
        const fs::path path = folder / ("file" + std::to_string(number++));
        std::ofstream(path, std::ios::binary) << bytes;
        qrc << "<file alias=\"" << alias << "\">" << path.string() << "</file>\n";
    }
    qrc << "</qresource></RCC>\n";
    // rcc reads the list from disk, so the buffered text must be flushed before the command runs.
    qrc.close();
    const fs::path out = folder / "pack.rcc";
    const std::string command = std::string(RCC_PROGRAM) + " -binary -no-compress '" +
                                (folder / "pack.qrc").string() + "' -o '" + out.string() + "'";
    // An empty string stands for failure; callers assert that the pack is not empty before using
    // it.
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(out, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the GUI thread's events until the condition holds (a minute at most, far above any run).
bool WaitUntil(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The condition is tested before any event is processed, so one that already holds returns at
    // once. It runs on the calling thread between rounds of events and needs no locking against
    // slots on that thread.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A product whose one font does not exist.
class FontlessProduct : public Kestrin::ProductSpecific_DRV {
public:
    FontlessProduct() : ProductSpecific_DRV(Kestrin::ParseProductCode(QStringLiteral("DRV"))) {
        // The assignment replaces the whole font list, so no valid font is left to hide the
        // failure; everything else is inherited.
        fonts_ = {":/no/such/font.ttf"};
    }
};

class UIControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        WidgetTest::App();
        Kestrin::InstallProductSpecificFactory();
        Kestrin::SetCrashReportingSeam([] {});
        device_ = std::make_shared<Vexmoor::Platform::Carbon::MemoryDevice>();
        Vexmoor::Platform::Carbon::SetOutputDevicesForTesting({device_});
        Kestrin::SetDynamicSkinIndex(0);
    }
    void TearDown() override {
        // The controller goes first, while the registry, factory and sound device it was started
        // with are still in place.
        Destroy();
        Kestrin::SetCommandLineArgumentsSeam({});
        Kestrin::SetCrashReportingSeam(nullptr);
        // One test swaps in a product of its own, so the regular factory is installed again here
        // and not only in SetUp.
        Kestrin::InstallProductSpecificFactory();
        Kestrin::SetDynamicSkinIndex(0);
        Kestrin::GameRegistry::Teardown();
        Vexmoor::Platform::Carbon::ClearOutputDevicesForTesting();
        QDir::setSearchPaths(QStringLiteral("kestrin"), QStringList());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // The controller made as the program makes it, with these options after the program path.
    UIController* Make(const QStringList& options) {
        // The arguments must be in place before the controller is built, and the application mode
        // is reset so that one chosen for an earlier command line does not carry over.
        Kestrin::SetCommandLineArgumentsSeam(QStringList{QStringLiteral("launcher")} + options);
        Kestrin::ResetApplicationModeForTesting();
        // The controller gets only a raw pointer, so the back end is made first and must outlive
        // it. Calling Make while a controller is alive would replace its back end before the
        // controller itself, hence the need for Destroy in between.
        backend_ = std::make_unique<FlowTesting::ScriptedBackend>();
        controller_ = std::make_unique<UIController>(backend_.get());
        return controller_.get();
    }
    void Destroy() {
        controller_.reset();
        // No event loop is running here, so objects handed to deleteLater would linger. They are
        // deleted now, after the controller but while the back end still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        backend_.reset();
    }

    std::shared_ptr<Vexmoor::Platform::Carbon::MemoryDevice> device_;
    std::unique_ptr<FlowTesting::ScriptedBackend> backend_;
    // Declared after the back end so that, even without Destroy, members are destroyed in the
    // order the raw pointer needs: controller first.
    std::unique_ptr<UIController> controller_;
};

TEST_F(UIControllerTest, TheProductCodeMayCarryTheStartLocale) {
    QString system = Kestrin::GetSystemLocaleName();
    // The POSIX locale names no language: English.
    if (system.size() != 5 || system[2] != '_') system = QStringLiteral("en_US");
    // Takes out the underscore to match the form the game uses: de_DE becomes deDE.
    system.remove(2, 1);
    struct Case {
        const char* code;
        std::string locale;
    };
    // A longer code is split after its third character: drvdede gives drv and dede, and the
    // locale's last two letters are raised to deDE. drv1 has only four characters, so it carries
    // no locale.
    const Case cases[] = {
        {"DRV", system.toStdString()},  // four characters or fewer: the system's
        {"drv1", system.toStdString()}, {"drvenus", "enUS"}, {"drvensg", "enSG"}, {"drvdede", "deDE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Make({QStringLiteral("--game=") + c.code});
        EXPECT_EQ(GetCurrentGame()->gameLocale, c.locale);
        EXPECT_EQ(GetCurrentGame()->assetLocale, c.locale);
        EXPECT_EQ(GetCurrentGame()->region, c.locale);
        // The code is kept exactly as typed, locale suffix and letter case included: drvdede stays
        // drvdede.
        EXPECT_EQ(GetCurrentGame()->productCode, c.code);
        Destroy();
    }
}

TEST_F(UIControllerTest, CommandLineOptionsSetTheGamesFlags) {
    struct Case {
        QStringList options;
        std::string gamePath;
        bool diskInstall, encrypted, migrate, unattended, exitAfterInstall;
    };
    // Backslashes in the game path come out as forward slashes. --migrate also turns on
    // unattended, and --igr turns on both unattended and exitAfterInstall; neither option's path
    // ends up in gamePath. The last row shows that the two combine.
    const Case cases[] = {
        {{}, "", false, false, false, false, false},
        {{"--gamePath=C:\\Games\\x"}, "C:/Games/x", false, false, false, false, false},
        {{"--diskinstall"}, "", true, false, false, false, false},
        {{"--encrypted"}, "", false, true, false, false, false},
        {{"--migrate=/old/game"}, "", false, false, true, true, false},
        {{"--igr=/games/drv"}, "", false, false, false, true, true},
        {{"--igr=/games/drv", "--migrate=/old"}, "", false, false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        Make(QStringList{"--game=DRV", "--tomePath=/media/disc/tome"} + c.options);
        const Kestrin::Game* game = GetCurrentGame();
        EXPECT_EQ(game->tomePath, "/media/disc/tome");
        EXPECT_EQ(game->gamePath, c.gamePath);
        EXPECT_EQ(game->diskInstall, c.diskInstall);
        EXPECT_EQ(game->encrypted, c.encrypted);
        EXPECT_EQ(game->migrate, c.migrate);
        EXPECT_EQ(game->unattended, c.unattended);
        EXPECT_EQ(game->exitAfterInstall, c.exitAfterInstall);
        Destroy();
    }
}

TEST_F(UIControllerTest, TheSettingsFileBesideTheTomeSetsTheExpansion) {
    TempFolder tome;
    struct Case {
        const char* text;
        int32_t expansion;
    };
    // Keys match whatever their case. In the second row the empty value does not override the 5
    // before it; in the third, expansionX is a different key; in the fourth, the key is
    // "expansion=x", so the 3 is not taken. Line ends may be CRLF, and a value that is no number
    // gives 0.
    const Case cases[] = {
        {"Expansion=2\n", 2},
        {"EXPANSION=5\nexpansion=\n", 5},
        {"expansion=5\nexpansionX=3\n", 5},
        {"expansion=5\nexpansion=x=3\n", 5},  // the key runs to the last '='
        {"other=1\r\nexpansion=4\r\n", 4},
        {"expansion=none\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Opening truncates, so each round replaces the previous settings, and binary mode keeps
        // the \r\n row as written. The tome file itself is never created: only its folder matters
        // here.
        std::ofstream(tome.Path() / "setup.db", std::ios::binary) << c.text;
        Make({"--game=DRV", QString::fromStdString("--tomePath=" + (tome.Path() / "tome.dat").string())});
        EXPECT_EQ(GetCurrentGame()->expansion, c.expansion);
        Destroy();
    }
    // No file, and no tome path: nothing read.
    fs::remove(tome.Path() / "setup.db");
    Make({"--game=DRV", QString::fromStdString("--tomePath=" + (tome.Path() / "tome.dat").string())});
    EXPECT_EQ(GetCurrentGame()->expansion, 0);
}

TEST_F(UIControllerTest, TheExternalResourceFileIsRegisteredOnlyWhenWholeAndSound) {
    TempFolder tome;
    // The two packs use different prefixes, so a picture from the good pack cannot satisfy the
    // later check on the damaged one. Both are built before the first start, under a name other
    // than the one the controller looks for.
    const std::string good =
        PackResources(tome.Path(), {{"uitest-good/slideshow/slide01.png", "picture one"},
                                    {"uitest-good/slideshow/slide02.jpg", "picture two"}});
    ASSERT_FALSE(good.empty());
    const std::string damaged =
        PackResources(tome.Path(), {{"uitest-damaged/slideshow/slide01.png", std::string(64, 'x')}});
    ASSERT_FALSE(damaged.empty());
    const QString option = QString::fromStdString("--tomePath=" + (tome.Path() / "tome.dat").string());
    const fs::path file = tome.Path() / "external_resources.rcc";

    std::ofstream(file, std::ios::binary) << good;
    Make({"--game=DRV", option});
    EXPECT_TRUE(QFile::exists(":/uitest-good/slideshow/slide01.png"));
    QFile picture(":/uitest-good/slideshow/slide02.jpg");
    ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
    EXPECT_EQ(picture.readAll(), QByteArray("picture two"));
    Destroy();

    // Cut short: the data of its file runs past the end.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged.substr(0, damaged.size() - 8);
    // The mark is set before the start, so only what this start logs is searched and messages from
    // the earlier one don't count.
    FlowTesting::LogMark mark;
    Make({"--game=DRV", option});
    EXPECT_FALSE(QFile::exists(":/uitest-damaged/slideshow/slide01.png"));
    EXPECT_NE(mark.Since().find("is damaged"), std::string::npos) << mark.Since();
    Destroy();

    // A file whose size promises more than a read gives (sysfs files claim a page).
    const fs::path shortFile = "/sys/kernel/mm/transparent_hugepage/enabled";
    // The sysfs file is present only on some Linux systems; elsewhere this part is skipped.
    if (fs::exists(shortFile)) {
        // The cut pack still holds the name, and create_symlink fails on an existing path.
        fs::remove(file);
        fs::create_symlink(shortFile, file);
        FlowTesting::LogMark shortMark;
        Make({"--game=DRV", option});
        EXPECT_NE(shortMark.Since().find("is damaged"), std::string::npos) << shortMark.Since();
    }
}

TEST_F(UIControllerTest, FilesBesideTheTomeThatAreNoPlainFilesOfTheirSizeAreNotRead) {
    // Each would stall or swell start-up if it were opened and read as a file: a FIFO no one
    // writes, an endless device, a folder, a sparse file far past what the launcher reads.
    enum Kind { kFifo, kZero, kFolder, kHuge };
    const struct {
        Kind kind;
        const char* name;
    } kinds[] = {
        {kFifo, "a FIFO"}, {kZero, "a link to /dev/zero"}, {kFolder, "a folder"}, {kHuge, "a huge file"}};
    // Both files are tried as all four kinds, eight starts in all, each in a fresh folder because
    // the kinds share one file name.
    for (const char* name : {"setup.db", "external_resources.rcc"}) {
        for (const auto& k : kinds) {
            SCOPED_TRACE(std::string(name) + " as " + k.name);
            TempFolder tome;
            const fs::path file = tome.Path() / name;
            switch (k.kind) {
                case kFifo:
                    // Opening a FIFO to read blocks until someone opens it to write, so a start
                    // that opened it plainly would hang this test rather than fail it.
                    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
                    break;
                case kZero:
                    fs::create_symlink("/dev/zero", file);
                    break;
                case kFolder:
                    fs::create_directory(file);
                    break;
                case kHuge:
                    std::ofstream(file).put('x');
                    // Growing the file leaves a hole, so it reports 2 GiB while using almost no
                    // disk. The shift is done in uintmax_t because 2 << 30 does not fit a 32-bit
                    // int.
                    fs::resize_file(file, uintmax_t(2) << 30);
                    break;
            }
            FlowTesting::LogMark mark;
            Make({"--game=DRV", QString::fromStdString("--tomePath=" + (tome.Path() / "tome.dat").string())});
            EXPECT_EQ(GetCurrentGame()->expansion, 0);
            // This is the check that counts for the resource file: the expansion is 0 there
            // anyway, since those rounds have no settings file.
            EXPECT_NE(mark.Since().find(" is not used: "), std::string::npos) << mark.Since();
            Destroy();
        }
    }
}

TEST_F(UIControllerTest, TheUiOptionPicksTheSkin) {
    struct Case {
        const char* option;
        int skin;
    };
    // Only kyvl selects skin 1. An unknown name, an empty value and a command line without the
    // option all end at 0.
    const Case cases[] = {{"--ui=kyvl", 1}, {"--ui=other", 0}, {"--ui=", 0}, {"--game2", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // The index outlives the controller: the first row leaves it at 1, which a start that
        // merely leaves it alone would pass on to the next row.
        Kestrin::SetDynamicSkinIndex(0);
        Make({"--game=DRV", c.option});
        EXPECT_EQ(Kestrin::GetDynamicSkinIndex(), c.skin);
        Destroy();
    }
}

TEST_F(UIControllerTest, TheInstallOptionRunsTheInstaller) {
    struct Case {
        QStringList options;
        Kestrin::ApplicationMode mode;
        const char* line;
    };
    const Case cases[] = {
        {{"--game=DRV", "--install"}, Kestrin::ApplicationModeInstaller, "Running as Installer"},
        {{"--game=DRV"}, Kestrin::ApplicationModeLauncher, "Running as Launcher"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        FlowTesting::LogMark mark;
        UIController* controller = Make(c.options);
        EXPECT_EQ(Kestrin::GetApplicationMode(), c.mode);
        // The mode is checked in two places, the process-wide value and the flow's own, since the
        // flow could hold a different one.
        EXPECT_EQ(controller->GetFlowControllerForTesting()->GetApplicationMode(), int(c.mode));
        EXPECT_NE(mark.Since().find(c.line), std::string::npos) << mark.Since();
        Destroy();
    }
}

TEST_F(UIControllerTest, AFontThatFailsIsLoggedAndStartUpGoesOn) {
    // The factory is a pair, one function to make the product and one to delete it, so the new
    // here is matched by its own delete.
    Kestrin::SetProductSpecificFactory(
        {[](const QString&) -> Kestrin::BaseProductSpecific* { return new FontlessProduct; },
         [](Kestrin::BaseProductSpecific* product) { delete product; }});
    FlowTesting::LogMark mark;
    UIController* controller = Make({"--game=DRV"});
    EXPECT_NE(mark.Since().find("Failed to load fonts"), std::string::npos) << mark.Since();
    EXPECT_NE(controller->GetMainWindow(), nullptr);
    // The single request shows that the flow was started after the font failure, and not started
    // twice.
    EXPECT_EQ(backend_->CountOf("RefreshKestrinInfo"), 1u);
}

TEST_F(UIControllerTest, TheFlowsRecordsCrossQueuedConnections) {
    Make({"--game=DRV"});
    // A queued connection copies its arguments and finds their types by name, as spelled in the
    // signal's declaration. That is why UpdateProgressData is needed both with and without its
    // namespace; a call whose type is unknown is dropped at run time.
    for (const char* name : {"ConnectionInfo", "UpdateProgressData", "Kestrin::UpdateProgressData",
                             "std::string", "std::vector<std::string>", "std::map<std::string, std::string>"})
        EXPECT_NE(QMetaType::type(name), int(QMetaType::UnknownType)) << name;

    Kestrin::FlowController* flow = controller_->GetFlowControllerForTesting();
    QObject receiver;
    int64_t total = 0;
    double progress = -1;
    std::string locale;
    // The receiver lives on the GUI thread, so the lambda runs there and can write the locals
    // without a lock.
    QObject::connect(
        flow, &Kestrin::FlowController::showConnectionInfo, &receiver,
        [&](const ConnectionInfo& info) { total = info.total; }, Qt::QueuedConnection);
    QObject::connect(
        flow, &Kestrin::FlowController::gameUpdateProgressed, &receiver,
        [&](const Kestrin::UpdateProgressData& data) { progress = data.GetProgress(); },
        Qt::QueuedConnection);
    // The join holds up the GUI thread until all three signals are emitted, so nothing is
    // delivered before WaitUntil. By then the thread's info and data are gone, and what arrives
    // must be the queued copies.
    std::thread([flow] {
        ConnectionInfo info;
        info.total = 1234;
        Q_EMIT flow->showConnectionInfo(info);
        Kestrin::UpdateProgressData data;
        data.SetProgress(0.25);
        Q_EMIT flow->gameUpdateProgressed(data);
        // To the controller's own slot, which loads the locale on the GUI thread.
        Q_EMIT flow->requestLoadLocalization("enTW", "enTW", "eu");
    }).join();
    EXPECT_TRUE(
        WaitUntil([&] { return total == 1234 && progress == 0.25 && GetCurrentGame()->uiLocale == "zhTW"; }));
    // The display language and the game locale part here: enTW is shown with the zhTW translation,
    // while the game keeps enTW as requested.
    EXPECT_EQ(GetCurrentGame()->gameLocale, "enTW");
    EXPECT_EQ(GetCurrentGame()->region, "eu");
}

TEST_F(UIControllerTest, TheUsersLanguageChoiceIsSelectedForTheGameThenShown) {
    UIController* controller = Make({"--game=DRV"});
    auto* window = qobject_cast<Kestrin::MainWindow*>(controller->GetMainWindow());
    ASSERT_NE(window, nullptr);
    // Emitted on the GUI thread, so the controller has handled it by the time the emit returns and
    // the checks need no waiting. The first locale is for the interface and the second for the
    // assets; they differ so that a swap would show.
    Q_EMIT window->requestLoadLocalization("deDE", "frFR", "eu");
    ASSERT_EQ(backend_->CountOf("SelectLocale"), 1u);
    EXPECT_EQ(GetCurrentGame()->uiLocale, "deDE");
    EXPECT_EQ(GetCurrentGame()->assetLocale, "frFR");
    EXPECT_EQ(QCoreApplication::translate("Kestrin::MainWindow", "Options"), QStringLiteral("Optionen"));
}

TEST_F(UIControllerTest, StartUpLeavesTheFileMaskAndLibraryPathsAlone) {
    // umask can only be read by setting it. This call saves the old mask and sets a known one; the
    // next call reads what start-up left and restores the saved mask in one step.
    const mode_t before = ::umask(022);
    Make({"--game=DRV"});
    const mode_t during = ::umask(before);
    EXPECT_EQ(during, mode_t(022));
    const QStringList paths = QCoreApplication::libraryPaths();
    // Qt searches these folders for plugins, so neither spelling of the working directory may be
    // among them.
    EXPECT_FALSE(paths.contains(QStringLiteral(".")));
    EXPECT_FALSE(paths.contains(QDir::currentPath()));
}

TEST_F(UIControllerTest, ShutDownEndsSoundFlowAndTranslations) {
    WidgetTest::Resources sounds({{"uitest-loop.wav", WidgetTest::Wav(7)}});
    ASSERT_TRUE(sounds.ok());
    device_->SetSpeed(0);  // nothing finishes on its own
    Make({"--game=drvdede"});
    EXPECT_EQ(QCoreApplication::translate("Kestrin::MainWindow", "Options"), QStringLiteral("Optionen"));
    ASSERT_TRUE(Sound::Play(":uitest-loop.wav", true, 0, 0, 0, 0, 100, 100, 100));
    // Makes sure a player is really running, or the count of 0 after shut-down would prove
    // nothing.
    EXPECT_GT(Sound::RunningPlayerThreads(), 0);
    // A QPointer turns null when its object is deleted, so both can be tested after the controller
    // is gone.
    QPointer<Kestrin::FlowController> flow = controller_->GetFlowControllerForTesting();
    QPointer<QWidget> window = controller_->GetMainWindow();
    EXPECT_EQ(Kestrin::MainWindowInstance, window.data());

    // Resets the controller directly instead of calling Destroy, so the state before the deferred
    // deletions can be examined. The back end stays until TearDown.
    controller_.reset();
    EXPECT_TRUE(flow.isNull());
    EXPECT_EQ(Sound::RunningPlayerThreads(), 0);
    EXPECT_EQ(QCoreApplication::translate("Kestrin::MainWindow", "Options"), QStringLiteral("Options"));
    // The pointer is cleared while the window still exists, so a dialog made in between gets no
    // parent rather than a window about to be deleted.
    EXPECT_EQ(Kestrin::MainWindowInstance, nullptr);
    // The windows go with the next round of deferred deletions.
    EXPECT_FALSE(window.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST_F(UIControllerTest, TheDeveloperWindowStartsTheFlowOverTheOfflineBackEnd) {
    // Without the option there is no test window, and the flow asks its back end at once.
    Make({QStringLiteral("--game=DRV")});
    EXPECT_EQ(controller_->GetTestWindowForTesting(), nullptr);
    Destroy();

    // The offline engine's state outlasts the controller, so it is cleared before and after this
    // test.
    TestWindowTesting::ResetEngine();
    // Make would hand over the scripted back end, so its steps are repeated here without one.
    Kestrin::SetCommandLineArgumentsSeam({"launcher", "--game=DRV", "--developerwindow"});
    Kestrin::ResetApplicationModeForTesting();
    // No back end given: the controller picks the offline one, so no Agent is looked for.
    controller_ = std::make_unique<UIController>();
    Kestrin::TestWindow* window = controller_->GetTestWindowForTesting();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    Kestrin::FlowController* flow = controller_->GetFlowControllerForTesting();
    // The flow waits for Start Test: nothing has been asked of the back end.
    EXPECT_EQ(flow->GetCurrentStateName(), "");
    EXPECT_TRUE(TestWindowTesting::Drain().empty());

    // click() delivers the signal before it returns, but the answers come later through events,
    // hence the wait below.
    window->findChild<QPushButton*>(QStringLiteral("advStartButton"))->click();
    // The offline back end's launcher information moves the flow on to the install check, whose
    // answer (no game installed) brings the welcome.
    EXPECT_TRUE(WaitUntil([&] { return flow->GetCurrentStateName() == "InstallWelcome"; }))
        << flow->GetCurrentStateName();
    // The command line had no --install: the flow switched itself from launcher to installer when
    // it found no game.
    EXPECT_EQ(flow->GetApplicationMode(), Kestrin::ApplicationModeInstaller);

    // The window's locale request loads that locale as the flow's would.
    window->findChild<QLineEdit*>(QStringLiteral("localeLineEdit"))->setText(QStringLiteral("frFR"));
    window->findChild<QPushButton*>(QStringLiteral("localePushButton"))->click();
    EXPECT_EQ(GetCurrentGame()->uiLocale, "frFR");
    EXPECT_EQ(GetCurrentGame()->gameLocale, "frFR");
    Destroy();
    TestWindowTesting::ResetEngine();
}

}  // namespace
