/*
 * Checks the alert's fallback to standard error and the listing of running applications by bundle
 * identifier, neither of which needs a display. The alert case walks through DISPLAY settings that
 * reach no server and restores the variable at its end. The workspace case builds a bundle around
 * a copy of /bin/sleep, starts it, looks for its process and then kills it.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/AppKit/Alert.h"
#include "Platform/AppKit/Workspace.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace Vexmoor::Platform::AppKit;

TEST(Alert, WithoutADisplayTheTextsGoToStandardError) {
    const char* saved = getenv("DISPLAY");
    // Copied because setenv and unsetenv below may invalidate the pointer that getenv returned.
    const std::string display = saved ? saved : "";
    const struct {
        const char* display;                    // null: unset
    } cases[] = {{nullptr}, {""}, {":65000"}};  // the last names a server that does not answer
    for (const auto& c : cases) {
        if (c.display)
            setenv("DISPLAY", c.display, 1);
        else
            unsetenv("DISPLAY");
        EXPECT_FALSE(HasDisplay());
        testing::internal::CaptureStderr();
        EXPECT_FALSE(RunModalAlert({"Tharvex II", "Tharvex II", "Something failed."}));
        // The message equals the title, so it is written only once.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Tharvex II: Something failed.\n");
    }
    if (saved)
        setenv("DISPLAY", display.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

// A process started from a bundle of its own is listed with the bundle's identifier.
TEST(Workspace, ListsRunningBundlesWithTheirIdentifiers) {
    std::string pattern = (std::filesystem::temp_directory_path() / "workspaceXXXXXX").string();
    const fs::path root = mkdtemp(pattern.data());
    const fs::path bundle = root / "Repair.app";
    fs::create_directories(bundle / "Contents" / "MacOS");
    std::ofstream(bundle / "Contents" / "Info.plist")
        << "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
           "<string>com.example.workspace-test</string></dict></plist>\n";
    const fs::path executable = bundle / "Contents" / "MacOS" / "Repair";
    // A real copy, not a link, so that the running process's executable path lies inside the
    // bundle.
    fs::copy_file("/bin/sleep", executable);
    EXPECT_FALSE(IsApplicationWithIdentifierRunning("com.example.workspace-test"));

    std::string path = executable.string();
    char argument[] = "1000";
    char* argv[] = {path.data(), argument, nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, environ), 0);
    // posix_spawn returns after the exec, so the link already names the copy.
    bool listed = false;
    for (const RunningApplication& application : LaunchedApplications())
        if (application.pid == child) {
            listed = true;
            EXPECT_EQ(application.bundlePath, bundle.string());
            EXPECT_EQ(application.bundleIdentifier, "com.example.workspace-test");
        }
    EXPECT_TRUE(listed);
    EXPECT_TRUE(IsApplicationWithIdentifierRunning("com.example.workspace-test"));
    // Identifiers are compared with regard to case.
    EXPECT_FALSE(IsApplicationWithIdentifierRunning("com.example.WORKSPACE-test"));
    kill(child, SIGKILL);
    // Reaping the child removes its process entry; until then it would linger as a zombie while
    // the last check looks for it.
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(IsApplicationWithIdentifierRunning("com.example.workspace-test"));
    fs::remove_all(root);
}

}  // namespace
