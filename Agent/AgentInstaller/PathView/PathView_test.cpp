// The install path view and the link detection, on a virtual display started for these tests.
#include "Agent/AgentInstaller/PathView/PathView.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <filesystem>
#include <memory>
#include <string>

#include "Agent/AgentInstaller/PathView/DetectURLs.h"

// The display's platform plug-ins (D-Bus among them) keep allocations to the end of the process and
// are unloaded before the leak check looks; full stacks let the check's suppressions name them.
extern "C" const char* __lsan_default_options() {
    return "fast_unwind_on_malloc=0";
}

namespace {

// An X server of our own: Xvfb picks a free display number and writes it to a pipe once it
// accepts clients, so the tests wait for that, not for a guessed time.
class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        server_ = ::fork();
        ASSERT_GE(server_, 0);
        if (server_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execl(XVFB_PROGRAM, "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                    "1024x768x24", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "AgentPathView_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override {
        application_.reset();
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
        }
    }

private:
    pid_t server_ = -1;
    std::unique_ptr<QApplication> application_;
};

const auto* const kXvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

class PathViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "path_view_test_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        volume_ = pattern;
        std::filesystem::create_directories(volume_ + "/Games/Vendor/Product");
        window_.resize(400, 60);
        view_ = new PathView(&window_);
        // The test's folder stands in for a volume.
        view_->SetVolumeRootTest([this](const std::string& path) { return path == volume_; });
        view_->AwakeFromNib();
    }
    void TearDown() override { std::filesystem::remove_all(volume_); }
    // The rows as drawn: the volume first.
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        for (auto it = view_->Items().rbegin(); it != view_->Items().rend(); ++it)
            rows.push_back((it->generic ? "+" : "") + it->name.toStdString());
        return rows;
    }
    std::string volume_;
    QWidget window_;
    PathView* view_ = nullptr;
};

TEST_F(PathViewTest, ThreeFoldersBelowTheVolumeShowFourRows) {
    const std::string volumeName = std::filesystem::path(volume_).filename().string();
    view_->SetPath((volume_ + "/Games/Vendor/Product").c_str(), nullptr);
    EXPECT_EQ(Rows(), (std::vector<std::string>{volumeName, "Games", "Vendor", "Product"}));
    EXPECT_EQ(window_.height(), 60 + 24 * 3);

    // A new folder adds a generic row; without it a missing last folder is not shown.
    view_->SetPath((volume_ + "/Games/Vendor/Product").c_str(), "New Game");
    EXPECT_EQ(Rows(), (std::vector<std::string>{volumeName, "Games", "Vendor", "Product", "+New Game"}));
    EXPECT_EQ(window_.height(), 60 + 24 * 4);
    view_->SetPath((volume_ + "/Games/Vendor/Product/Missing").c_str(), nullptr);
    EXPECT_EQ(Rows().size(), 4u);
    view_->SetPath((volume_ + "/Games/Missing/Deeper").c_str(), "");
    EXPECT_EQ(Rows(), (std::vector<std::string>{volumeName, "Games"}));
    EXPECT_EQ(window_.height(), 60 + 24);
}

TEST_F(PathViewTest, AShownWindowKeepsItsTopEdge) {
    window_.move(100, 200);
    window_.show();
    QApplication::processEvents();
    const int top = window_.geometry().top();
    view_->SetVisible(true);
    view_->SetPath((volume_ + "/Games/Vendor").c_str(), "New");
    EXPECT_EQ(window_.geometry().top(), top);
    EXPECT_EQ(window_.height(), 60 + 24 * 3);
    view_->repaint();  // drawing every row must not fail
    // Nothing of the path exists: the window keeps one row's height.
    view_->SetPath("relative/nothing", nullptr);
    EXPECT_TRUE(view_->Items().empty());
    EXPECT_EQ(window_.height(), 60);
    window_.hide();
}

TEST(DetectURLs, WebAndMailWordsBecomeLinks) {
    QTextDocument document;
    document.setPlainText(
        "Visit www.x.org or mailto:help@x.org, not x.org; ftp.x.org and https://x.org/a?b=1 too");
    DetectURLs(document);
    const QString text = document.toPlainText();
    auto hrefOf = [&](const QString& word) {
        const int at = text.indexOf(word);
        EXPECT_GE(at, 0);
        QTextCursor cursor(&document);
        cursor.setPosition(at + 1);
        const QTextCharFormat format = cursor.charFormat();
        if (!format.isAnchor()) return std::string("<none>");
        EXPECT_TRUE(format.fontUnderline());
        EXPECT_EQ(format.foreground().color(), QColor(Qt::blue));
        return format.anchorHref().toStdString();
    };
    EXPECT_EQ(hrefOf("www.x.org"), "http://www.x.org");
    EXPECT_EQ(hrefOf("mailto:help@x.org,"), "mailto:help@x.org,");
    EXPECT_EQ(hrefOf(" x.org;"), "<none>");
    EXPECT_EQ(hrefOf("ftp.x.org"), "ftp://ftp.x.org");
    EXPECT_EQ(hrefOf("https://x.org/a?b=1"), "https://x.org/a?b=1");
    EXPECT_EQ(hrefOf("Visit"), "<none>");
}

}  // namespace
