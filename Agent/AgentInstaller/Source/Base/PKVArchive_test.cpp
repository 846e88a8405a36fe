/*
 * Runs the archive, enumerator and file wrappers against real archives made in a temporary folder.
 * A helper builds an archive from pairs of name and content; the tests then open it through the
 * wrappers and compare contents, status codes and messages. Failures are checked as closely as
 * successes: which names a message holds, whether the object stays closed and whether an output
 * value is left alone. Handles taken straight from the library have to be closed by the test
 * itself, while the wrappers close their own.
 */
#include "Agent/AgentInstaller/Source/Base/PKVArchive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/PKVFile.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"

using InstallerUtil::FormatLocalized;
using namespace Vexmoor::Pakvane;

namespace {

// Returns nothing because the ASSERT macros need a void function; a failed one leaves this helper
// and not the calling test.
void MakeArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files) {
    uint64_t h = 0;
    ASSERT_TRUE(SFileCreateArchiveOnPath(path.c_str(), 0, 0, &h, nullptr));
    for (const auto& [name, bytes] : files) {
        SFileHandle f = nullptr;
        ASSERT_TRUE(SFileCreateFile(h, name.c_str(), uint32_t(bytes.size()), 0, &f));
        ASSERT_TRUE(SFileWriteFile(f, bytes.data(), uint32_t(bytes.size())));
        SFileCloseFile(f);
    }
    // The archive is closed here so that a test can open it afresh by its path.
    ASSERT_TRUE(SFileCloseArchive(h));
}

TEST(PKVFileTest, FilesOf4GiBOrMoreFailTheirSize) {
    installer_test::TempDir dir;
    installer_test::WriteFile(dir.File("empty.bin"), "");
    installer_test::WriteFile(dir.File("big.bin"), "");
    // Grows the empty file without writing its bytes. 5,000,000,000 is above 4,294,967,295, the
    // largest size 32 bits hold; cut to 32 bits it would read as 705,032,704.
    ASSERT_EQ(::truncate(dir.File("big.bin").c_str(), 5'000'000'000LL), 0);
    uint64_t folder = 0;
    // The folder itself is opened as an archive, so the large file can be reached without packing
    // it.
    ASSERT_TRUE(SFileOpenDirectoryArchive(dir.Path().c_str(), 100, 0, &folder));

    PKVFile big;
    ASSERT_FALSE(big.OpenFromArchive("big.bin", folder).IsFailure());
    // A value that no file here has, to show that the failed call does not write to it.
    uint32_t size = 77;
    const InstallerStatus status = big.GetFileSize(&size);
    EXPECT_EQ(status.Severity(), kSeverityError);
    EXPECT_EQ(status.Message(), FormatLocalized("{File%sIsOver4GB} (PKVFile::GetFileSize)", big.GetName()));
    EXPECT_EQ(size, 77u);
    // Starts with one byte to show that a failed load empties the vector.
    std::vector<uint8_t> bytes{1};
    EXPECT_TRUE(LoadPKVFile("big.bin", folder, bytes).IsFailure());
    EXPECT_TRUE(bytes.empty());

    PKVFile empty;
    ASSERT_FALSE(empty.OpenFromArchive("empty.bin", folder).IsFailure());
    EXPECT_FALSE(empty.GetFileSize(&size).IsFailure());
    // A size of 0 is a valid answer and replaces the 77, so callers must tell failure by the
    // status and not by the size.
    EXPECT_EQ(size, 0u);
    // Both files are closed by hand because their destructors would run only after the folder's
    // handle is gone.
    big.Close();
    empty.Close();
    SFileCloseArchive(folder);
}

TEST(PKVFileTest, OpenAndLoadThroughArchives) {
    installer_test::TempDir dir;
    MakeArchive(dir.File("a.pkv"), {{"Data\\text.txt", "hello"}});
    PKVArchive archive;
    ASSERT_FALSE(archive.Open(dir.File("a.pkv").c_str(), 300, 0).IsFailure());

    std::vector<uint8_t> bytes;
    EXPECT_FALSE(LoadPKVFile("Data\\text.txt", archive.GetArchive(), bytes).IsFailure());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hello");
    // Archive 0 searches every open archive.
    bytes.clear();
    EXPECT_FALSE(LoadPKVFile("Data\\text.txt", bytes).IsFailure());
    EXPECT_EQ(bytes.size(), 5u);

    PKVFile missing;
    // Archive 0 is no single archive, which is why the message below names it "<any>".
    const InstallerStatus status = missing.OpenFromArchive("Data\\none.txt", 0);
    EXPECT_EQ(status.Code(), kCodeFileFailure);
    // The name was asked for with a backslash and appears in the message with a slash.
    EXPECT_NE(status.Message().find("Data/none.txt"), std::string::npos) << status.Message();
    EXPECT_NE(status.Message().find("<any>"), std::string::npos) << status.Message();
    EXPECT_FALSE(missing.IsOpen());
    // The object whose open failed can be used again. Locate answers by its status: ok for a name
    // that is there, a file failure for one that is not.
    EXPECT_FALSE(missing.Locate("Data\\text.txt", {}, 0).IsFailure());
    EXPECT_EQ(missing.Locate("Data\\none.txt", {}, 0).Code(), kCodeFileFailure);

    PKVEnumerator walk;
    ASSERT_FALSE(walk.Open(archive.GetArchive(), "", SFILE_ENUM_RECURSIVE | SFILE_ENUM_FILES).IsFailure());
    // The refused second open must not disturb the walk, which the loop below still uses.
    EXPECT_TRUE(walk.Open(archive.GetArchive(), "", 3).IsFailure());
    std::vector<std::string> names;
    // Stops at the first status other than ok or at an empty name, which marks the end; with the
    // status alone it would never stop at the end.
    for (std::string name; walk.Enumerate(name).Severity() == kSeverityOk && !name.empty();)
        names.push_back(name);
    EXPECT_EQ(names.size(), 1u);
    // Filled beforehand to show that a call after the end clears the name and is still ok.
    std::string end = "x";
    EXPECT_FALSE(walk.Enumerate(end).IsFailure());
    EXPECT_EQ(end, "");
    EXPECT_FALSE(archive.Close().IsFailure());
    EXPECT_FALSE(archive.Close().IsFailure());
}

TEST(PKVArchiveTest, ASecondOpenNamesBothArchives) {
    installer_test::TempDir dir;
    MakeArchive(dir.File("a.pkv"), {{"x", "1"}});
    MakeArchive(dir.File("b.pkv"), {{"y", "2"}});
    PKVArchive archive;
    // A closed object has handle 0, the same value that stands for no particular archive.
    EXPECT_EQ(archive.GetName(), "<any>");
    ASSERT_FALSE(archive.Open(dir.File("a.pkv").c_str(), 300, 0).IsFailure());
    const InstallerStatus status = archive.Open(dir.File("b.pkv").c_str(), 300, 0);
    // The whole message is compared: first the path that was refused, then the name of the archive
    // already open.
    EXPECT_EQ(status.Message(),
              FormatLocalized("{File%sAlreadyOpenedAs%s} {ContactTechSupport} (PKVArchive::Open)",
                              dir.File("b.pkv"), archive.GetName()));
    // The first archive is still the one held after the refused open.
    EXPECT_NE(archive.GetName().find("a.pkv"), std::string::npos);
    EXPECT_TRUE(archive.IsOpen());
}

TEST(PKVArchiveTest, FailedOpensTellMissingFromDamaged) {
    installer_test::TempDir dir;
    // The file exists but its content is no archive, so opening it fails for another reason than a
    // missing file.
    installer_test::WriteFile(dir.File("damaged.pkv"), std::string(4096, 'z'));
    struct Case {
        const char* name;
        bool exists;
    };
    for (const Case& c : {Case{"missing.pkv", false}, Case{"damaged.pkv", true}}) {
        // Two names and two ways of opening make four runs. Each has a new object, so fileExists
        // starts as false and cannot carry over from the run before.
        for (bool withParameters : {false, true}) {
            PKVArchive archive;
            const std::string path = dir.File(c.name);
            const InstallerStatus status = withParameters ? archive.OpenWithParameters(path.c_str(), 1, 0)
                                                          : archive.Open(path.c_str(), 1, 0);
            EXPECT_EQ(status.Code(), kCodeFileFailure) << c.name;
            EXPECT_EQ(archive.fileExists, c.exists) << c.name;
            EXPECT_FALSE(archive.IsOpen());
        }
    }
}

// An archive kept as a file of another opens where it lies; what is missing or no archive names
// both the outer archive and the file.
TEST(PKVArchiveTest, AnArchiveInsideAnArchive) {
    installer_test::TempDir dir;
    MakeArchive(dir.File("inner.pkv"), {{"x", "inside"}});
    // The finished inner archive is read as plain bytes and stored as a file of the outer one.
    const std::string inner = installer_test::ReadFile(dir.File("inner.pkv"));
    MakeArchive(dir.File("outer.pkv"), {{"Data\\inner.pkv", inner}, {"plain.txt", "no archive"}});
    PKVArchive outer;
    ASSERT_FALSE(outer.Open(dir.File("outer.pkv").c_str(), 100, 0).IsFailure());

    // Declared after the outer archive, so its destructor runs first and the inner archive closes
    // before the one it lies in.
    PKVArchive nested;
    const InstallerStatus opened = nested.OpenPKVInPKV("Data\\inner.pkv", outer.GetArchive(), 200);
    ASSERT_FALSE(opened.IsFailure()) << opened.Message();
    std::vector<uint8_t> bytes;
    // Reading a file through the nested handle shows that the handle belongs to the inner archive;
    // the outer one has no file "x".
    ASSERT_FALSE(LoadPKVFile("x", nested.GetArchive(), bytes).IsFailure());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "inside");
    const InstallerStatus again = nested.OpenPKVInPKV("Data\\inner.pkv", outer.GetArchive(), 200);
    // The refusal has the generic code, which sets it apart from the file failures below.
    EXPECT_EQ(again.Code(), kCodeGeneric);
    EXPECT_NE(again.Message().find("(PKVArchive::OpenPKVInPKV)"), std::string::npos) << again.Message();

    // Each name fails at a different step: missing.pkv is not found in the outer archive, while
    // plain.txt opens as a file but holds no archive.
    const struct {
        const char* name;
        const char* step;
    } failures[] = {{"missing.pkv", "(PKVArchive::OpenPKVInPKV/SFileOpenFileEx)"},
                    {"plain.txt", "(PKVArchive::OpenPKVInPKV/SFileOpenArchive)"}};
    for (const auto& f : failures) {
        PKVArchive archive;
        const InstallerStatus status = archive.OpenPKVInPKV(f.name, outer.GetArchive(), 200);
        EXPECT_EQ(status.Code(), kCodeFileFailure) << f.name;
        EXPECT_NE(status.Message().find(f.step), std::string::npos) << status.Message();
        // The message joins both names, as in "<outer> : plain.txt", so it tells where the file
        // was looked for.
        EXPECT_NE(status.Message().find(outer.GetName() + " : " + f.name), std::string::npos)
            << status.Message();
        EXPECT_FALSE(archive.IsOpen());
    }
}

}  // namespace
