// The open panel under Qt's offscreen platform, answered through its hook: the filter decides what
// a folder lists, the files chosen come back, folders never do, and a cancel gives nothing.
#include "Platform/AppKit/OpenPanel.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAbstractProxyModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace Vexmoor::Platform::AppKit;

// Made on first use and never deleted, as Qt allows one application per process. The platform
// variable must be set before the constructor reads it, and argc and argv are static because
// QApplication keeps references to them.
QApplication& App() {
    static int argc = 1;
    static char name[] = "open-panel-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

class OpenPanelTest : public testing::Test {
protected:
    void SetUp() override {
        App();
        std::string pattern = (std::filesystem::temp_directory_path() / "open-panelXXXXXX").string();
        root_ = mkdtemp(pattern.data());
        for (const char* name : {"a.txt", "b.log", "c.txt"}) std::ofstream(root_ + "/" + name) << name;
        fs::create_directories(root_ + "/folder");
    }
    void TearDown() override {
        // The hook is global and captures locals of the test, so it must not outlive the test.
        SetOpenPanelShownHook(nullptr);
        fs::remove_all(root_);
    }
    std::string root_;
};

TEST_F(OpenPanelTest, TheFilterDecidesWhatAFolderLists) {
    std::set<std::string> listed;
    SetOpenPanelShownHook([&](QFileDialog& panel) {
        panel.setDirectory(QString::fromStdString(root_));
        QAbstractProxyModel* proxy = panel.proxyModel();
        ASSERT_NE(proxy, nullptr);
        auto* files = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
        ASSERT_NE(files, nullptr);
        const QModelIndex folder = files->index(QString::fromStdString(root_));
        // The model reads the folder on a thread of its own: wait until all four are there.
        QElapsedTimer clock;
        clock.start();
        // Four is the three files plus the folder. Events must be processed here, since the model
        // takes in its worker's results through the event loop; the 60 second limit ends a wait
        // that would not finish.
        while (files->rowCount(folder) < 4 && clock.elapsed() < 60000) {
            if (files->canFetchMore(folder)) files->fetchMore(folder);
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        for (int row = 0; row < files->rowCount(folder); ++row) {
            const QModelIndex item = files->index(row, 0, folder);
            // A row the filter turned down has no counterpart in the proxy, so its mapped index is
            // invalid.
            if (proxy->mapFromSource(item).isValid()) listed.insert(files->fileName(item).toStdString());
        }
        panel.reject();
    });
    OpenPanelOptions options;
    options.shouldShow = [](const std::string& path) {
        // Folders pass too: the filter is also asked about the folders above the listed one, and
        // rejecting those would hide everything below.
        return fs::is_directory(path) || fs::path(path).extension() == ".txt";
    };
    EXPECT_TRUE(RunOpenPanel(options).empty()) << "cancelled";
    EXPECT_EQ(listed, (std::set<std::string>{"a.txt", "c.txt", "folder"}));
}

TEST_F(OpenPanelTest, TheChosenFilesComeBackAndFoldersNever) {
    SetOpenPanelShownHook([&](QFileDialog& panel) {
        EXPECT_EQ(panel.windowTitle().toStdString(), "Add Attachment");
        EXPECT_TRUE(panel.testOption(QFileDialog::DontUseNativeDialog));
        panel.setDirectory(QString::fromStdString(root_));
        // Quoted names separated by spaces are how the dialog's name field takes several files.
        panel.selectFile("\"a.txt\" \"b.log\"");
        // QFileDialog's accept is protected; through the base class the call is allowed and still
        // reaches the override.
        static_cast<QDialog&>(panel).accept();  // the panel's own accept checks the choice
    });
    OpenPanelOptions options;
    options.title = "Add Attachment";
    options.multiple = true;
    EXPECT_EQ(RunOpenPanel(options), (std::vector<std::string>{root_ + "/a.txt", root_ + "/b.log"}));

    SetOpenPanelShownHook([&](QFileDialog& panel) {
        panel.setDirectory(QString::fromStdString(root_));
        panel.selectFile("folder");
        // A folder is opened, not chosen: the panel stays until it is cancelled.
        static_cast<QDialog&>(panel).accept();
        EXPECT_TRUE(panel.isVisible());
        panel.reject();
    });
    // The default options allow one existing file and set no filter.
    EXPECT_TRUE(RunOpenPanel({}).empty());
}

}  // namespace
