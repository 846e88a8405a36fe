/*
 * Checks entries both as text and by reading them back to the source path. The quoting cases are
 * plain strings and need no disk, while the fixture's tests create real files, because
 * MakeDesktopEntry looks at the type and mode of its source.
 */
#include "Platform/Foundation/DesktopEntry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace Vexmoor::Platform::Foundation;

class DesktopEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "desktop_entry_test_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // The mode is set explicitly because a file created through a stream is not executable, and
    // the execute bit decides between Application and Link.
    std::string Make(const std::string& name, mode_t mode) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path) << "x";
        ::chmod(path.c_str(), mode);
        return path;
    }
    static std::string Line(const std::string& entry, const std::string& key) {
        // The newline in front ties the key to the start of a line, so "Name" cannot match the end
        // of a longer key. The 2 added below covers that newline and the "=".
        const size_t at = entry.find("\n" + key + "=");
        if (at == std::string::npos) return "<none>";
        const size_t start = at + key.size() + 2;
        return entry.substr(start, entry.find('\n', start) - start);
    }
    std::string dir_;
};

TEST(DesktopEntryQuoting, ReservedCharactersCannotEndTheArgument) {
    struct Case {
        const char* path;
        const char* quoted;
    };
    // The raw strings show the entry's exact characters: a quote, dollar or backtick in the path
    // ends up behind two backslashes, a backslash becomes four, and a percent sign two.
    const Case cases[] = {
        {"/g/Game", R"("/g/Game")"},
        {"/g/a b", R"("/g/a b")"},
        {"/g/\"x\" --evil", R"("/g/\\"x\\" --evil")"},
        {"/g/$HOME`id`", R"("/g/\\$HOME\\`id\\`")"},
        {"/g/back\\slash", R"("/g/back\\\\slash")"},
        {"/g/100% %f", R"("/g/100%% %%f")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QuoteExecArgument(c.path), c.quoted) << c.path;
        // Unquoted by the format's rules, the Exec line gives back the one path.
        const std::string entry = std::string("[Desktop Entry]\nExec=") + c.quoted + "\n";
        // With no X-Vexmoor-Source line in the entry, the path has to come from decoding Exec, a
        // route that entries made by MakeDesktopEntry do not take.
        EXPECT_EQ(ReadDesktopEntryTarget(entry.data(), entry.size()), c.path);
    }
}

TEST_F(DesktopEntryTest, ProgramsAndBundlesRunFilesAndFoldersOpen) {
    const std::string program = Make("Game \"1\" $x %u", 0755);
    const std::string document = Make("Read Me.txt", 0644);
    const std::string bundle = dir_ + "/Tool.app";
    std::filesystem::create_directories(bundle + "/Contents/MacOS");
    // The stream is a temporary that closes at the end of the statement, so the list is on disk
    // before MakeDesktopEntry reads it.
    std::ofstream(bundle + "/Contents/Info.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
           "<string>Tool</string></dict></plist>";
    std::ofstream(bundle + "/Contents/MacOS/Tool") << "x";
    ::chmod((bundle + "/Contents/MacOS/Tool").c_str(), 0755);

    const std::string forProgram = MakeDesktopEntry(program);
    EXPECT_EQ(forProgram.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_EQ(Line(forProgram, "Type"), "Application");
    EXPECT_EQ(Line(forProgram, "Exec"), QuoteExecArgument(program));
    EXPECT_EQ(ReadDesktopEntryTarget(forProgram.data(), forProgram.size()), program);

    // The trailing slash must leave no trace: the name is still "Tool" and the target read back is
    // the folder without it.
    const std::string forBundle = MakeDesktopEntry(bundle + "/");
    EXPECT_EQ(Line(forBundle, "Type"), "Application");
    EXPECT_EQ(Line(forBundle, "Name"), "Tool");
    EXPECT_EQ(Line(forBundle, "Exec"), QuoteExecArgument(bundle + "/Contents/MacOS/Tool"));
    EXPECT_EQ(ReadDesktopEntryTarget(forBundle.data(), forBundle.size()), bundle);

    const std::string forDocument = MakeDesktopEntry(document);
    EXPECT_EQ(Line(forDocument, "Type"), "Link");
    EXPECT_EQ(Line(forDocument, "Exec"), "<none>");
    EXPECT_EQ(Line(forDocument, "URL"), "file://" + dir_ + "/Read%20Me.txt");
    EXPECT_EQ(ReadDesktopEntryTarget(forDocument.data(), forDocument.size()), document);

    // The folder contains a bundle but has no Contents/Info.plist of its own, so it is opened and
    // not run.
    const std::string forFolder = MakeDesktopEntry(dir_);
    EXPECT_EQ(Line(forFolder, "Type"), "Link");
}

TEST_F(DesktopEntryTest, NoEntryForWhatCannotBeNamedSafely) {
    EXPECT_EQ(MakeDesktopEntry(dir_ + "/missing"), "");
    EXPECT_EQ(MakeDesktopEntry("relative"), "");
    // The file exists and is executable, so the newline alone is the reason for refusal; written
    // out, it would put "Exec=evil" on a line of its own.
    const std::string newline = Make("a\nExec=evil", 0755);
    EXPECT_EQ(MakeDesktopEntry(newline), "");
    const std::string garbage = "not an entry";
    EXPECT_EQ(ReadDesktopEntryTarget(garbage.data(), garbage.size()), "");
}

}  // namespace
