// The ".agent.db" marker against markers written by hand, the uninstall with a stand-in for the
// elevated start, and the marker's survival of a writer killed at any moment.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Agent/Log/LogFolder.h"
#include "Agent/Products/Product.h"
#include "Agent/Testing/JsonText.h"
#include "System/File/FileTestSupport.h"

namespace {

namespace fs = std::filesystem;
using AgentTest::ParseObject;
using ProductRef = Vexmoor::Jobs::RefPtr<Agent::Product>;
using Vexmoor::File::Testing::ReadText;
using Vexmoor::File::Testing::TempDir;
using Vexmoor::File::Testing::WriteText;

// Keeps the object's own order, so a comparison also checks the order in which the members were
// written.
std::vector<std::string> Names(const ::Json::Object& object) {
    std::vector<std::string> names;
    for (const ::Json::Member& member : object) names.push_back(member.name);
    return names;
}

// Writes a marker through the product and checks its content, its access rights and what else is
// left in the folder.
TEST(ProductMarker, HoldsTheUidAndTheRecordWithoutTheFolder) {
    AgentTest::ScopedLogFolder logs;
    TempDir folder;
    ProductRef product(new Agent::Product("g1"));
    ASSERT_TRUE(product->SetInstallDir(folder.path()));
    product->Read(ParseObject(R"({"product": "tvx", "playable": true, "selected_locale": "enUS"})"), true);
    // The uid differs from the product's "g1" on purpose: it shows that the argument is what gets
    // stored.
    ASSERT_TRUE(product->WriteMarkerFile("G1-written"));
    EXPECT_EQ(product->GetMarkerFilePath(), folder / ".agent.db");
    EXPECT_TRUE(product->HasMarkerFile());
    EXPECT_TRUE(product->CanReadMarkerFile());

    const ::Json::Object marker = ParseObject(ReadText(folder / ".agent.db"));
    EXPECT_EQ(Names(marker), (std::vector<std::string>{"uid", "config"}));
    EXPECT_EQ(marker.Find("uid")->AsString(), "G1-written");
    ::Json::Object expected;
    // The expected config is built from the product's own record with the same two changes, so the
    // test need not list the record's fields.
    product->WriteRecord(expected);
    expected.Erase("install_dir");
    expected["preinstalled"] = ::Json::Element(true);
    EXPECT_EQ(*marker.Find("config"), ::Json::Element(expected));
    // Nobody but its owner may change what another Agent adopts.
    struct stat info {};
    ASSERT_EQ(stat((folder / ".agent.db").c_str(), &info), 0);
    // The mask drops the file type bits from st_mode and leaves the access rights.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // No temporary file stays beside it.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

// Gives the product a known state, offers it one marker and checks that it is either taken over or
// changes nothing.
TEST(ProductMarker, IsTakenOnlyWhenWholeAndOfTheSameUid) {
    AgentTest::ScopedLogFolder logs;
    struct Case {
        const char* marker;  // nullptr: no file
        bool read;
    };
    // The accepted markers show that a foreign install_dir, the letter case of the uid and the
    // order of the members do not matter. The others have a different uid, lack a member, hold a
    // number as uid, break off early, are an array, are empty or do not exist.
    const Case cases[] = {
        {R"({"uid": "g1", "config": {"product": "tvx", "install_dir": "/elsewhere", "download_complete": true}})",
         true},
        {R"({"uid": "G1", "config": {"product": "tvx"}})", true},
        {R"({"config": {"product": "tvx"}, "uid": "g1"})", true},
        {R"({"uid": "g2", "config": {"product": "tvx"}})", false},
        {R"({"uid": "g1"})", false},
        {R"({"config": {"product": "tvx"}})", false},
        {R"({"uid": 1, "config": {"product": "tvx"}})", false},
        {R"({"uid": "g1", "config": {"product": "tvx")", false},
        {R"(["g1"])", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        // The trace needs a text, and the last case has a null pointer.
        SCOPED_TRACE(c.marker ? c.marker : "(none)");
        TempDir folder;
        if (c.marker != nullptr) WriteText(folder / ".agent.db", c.marker);
        ProductRef product(new Agent::Product("g1"));
        ASSERT_TRUE(product->SetInstallDir(folder.path()));
        // "before" and a false ever_playable are values that an accepted marker changes, so both
        // outcomes can be told apart.
        product->Read(ParseObject(R"({"product": "before", "ever_playable": false})"), true);
        EXPECT_EQ(product->ReadMarkerFile("g1"), c.read);
        EXPECT_EQ(product->GetProductCode(), c.read ? "tvx" : "before");
        // No marker in the table mentions ever_playable; the true value comes from ReadMarkerFile
        // itself.
        EXPECT_EQ(product->IsEverPlayable(), c.read);
        // Holds for accepted markers as well, even for the one that names "/elsewhere".
        EXPECT_EQ(product->GetInstallDir(), folder.path());
    }
}

// A child process rewrites the marker without pause until it is killed; the parent then reads what
// is left. Twenty rounds with growing delays spread the kill over different steps of the write.
TEST(ProductMarker, AWriterKilledAtAnyMomentLeavesAWholeMarker) {
    TempDir folder;
    const std::string marker = folder / ".agent.db";
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child never leaves this block except through _exit, which ends it without running
        // the test framework's exit code a second time.
        if (child == 0) {
            ProductRef product(new Agent::Product("g1"));
            if (!product->SetInstallDir(folder.path())) _exit(2);
            // Two records of very different lengths, written in turn.
            for (int i = 0;; ++i) {
                // Even steps write a code of 20000 x's, odd ones "short". Text cut off or mixed
                // from both would fail to parse or give a third code.
                product->Read(ParseObject(i % 2 ? R"({"product": "short"})"
                                                : R"({"product": ")" + std::string(20000, 'x') + "\"}"),
                              true);
                if (!product->WriteMarkerFile("g1")) _exit(3);
            }
        }
        // Wait until the child has written, then kill it somewhere in its loop.
        while (!fs::exists(marker)) usleep(100);
        // The delay grows from 0 to 9500 microseconds (19 * 500).
        usleep(useconds_t(round * 500));
        // SIGKILL cannot be caught, so the child gets no chance to finish or tidy up.
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // A child that gave up by itself with status 2 or 3 was not ended by a signal and fails
        // here, so a broken writer does not pass as a killed one.
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        ::Json::Element document;
        // Parsed on its own first, so that a damaged text is told apart from a marker that
        // ReadMarkerFile rejects for another reason.
        ASSERT_TRUE(::Json::Parse(ReadText(marker), document));
        ProductRef reader(new Agent::Product("g1"));
        ASSERT_TRUE(reader->SetInstallDir(folder.path()));
        ASSERT_TRUE(reader->ReadMarkerFile("g1"));
        const std::string code = reader->GetProductCode();
        // Either record is right, since the kill may come before or after a rename.
        EXPECT_TRUE(code == "short" || code == std::string(20000, 'x'));
        // A killed writer may leave its unfinished temporary file; never in the marker's place.
        for (const auto& entry : fs::directory_iterator(folder.path()))
            if (entry.path() != marker) fs::remove(entry.path());
    }
}

// ---- Uninstall ----------------------------------------------------------------------------------

class UninstallTest : public testing::Test {
protected:
    // The folder gets a file in a subfolder, so the deletion has to work through nested content.
    // No uninstall_path is set; tests that need one read it in themselves.
    void SetUp() override {
        folder_ = temp_ / "Product";
        fs::create_directories(folder_ + "/Data");
        WriteText(folder_ + "/Data/file.txt", "data");
        product_ = new Agent::Product("g1");
        ASSERT_TRUE(product_->SetInstallDir(folder_));
    }
    void TearDown() override { Agent::Product::SetElevatedStarter(nullptr); }

    // Runs the uninstall with the elevated start answering `answer`; the log it wrote.
    std::string Uninstall(int answer, bool* success) {
        Agent::Product::SetElevatedStarter(
            [this, answer](const std::string& program, const std::vector<std::string>& arguments) {
                started_.push_back(program);
                arguments_ = arguments;
                return answer;
            });
        // The log is taken from standard output, so capturing has to begin before the run.
        // GetCapturedStdout ends it, which allows the next call to capture again.
        testing::internal::CaptureStdout();
        *success = product_->RunUninstall();
        return testing::internal::GetCapturedStdout();
    }

    // Members are destroyed in reverse order, so product_ is released while the temporary folder
    // and the log folder still exist.
    AgentTest::ScopedLogFolder logs_;
    TempDir temp_;
    std::string folder_;
    ProductRef product_;
    std::vector<std::string> started_;
    std::vector<std::string> arguments_;
};

// Runs the uninstall once for each answer the code handles by name. Each run succeeds; what
// differs is the log and whether the folder is still there.
TEST_F(UninstallTest, TheUninstallersAnswerDecidesWhetherTheFolderIsDeletedToo) {
    struct Case {
        int answer;
        const char* line;  // logged for the answer
        bool deleted;
    };
    const Case cases[] = {
        {3, nullptr, false},
        {0, "Product: Failed to launch Agent Switcher.\n", true},
        {1, "Product: User pressed cancel when attempting to uninstall 'g1'.\n", true},
        {2, "Product: Disabled Second Logon service prevents running uninstaller.\n", true},
        {4,
         "Product: AgentAsAdmin present, however failed to launch uninstaller through AgentAsAdmin.\n"
         "Product: Uninstaller failed to launch through Agent Admin.\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // The round before may have deleted the folder, so folder and uninstaller are made anew;
        // create_directories accepts a folder that is still there.
        fs::create_directories(folder_ + "/Data");
        WriteText(folder_ + "/Uninstall.app", "program");
        product_->Read(ParseObject(R"({"uninstall_path": "Uninstall.app"})"), true);
        // Without this the programs of earlier rounds would break the count of one below.
        started_.clear();
        // RunUninstall starts the resolved path, and the temporary folder may itself lie behind a
        // link. It is resolved before the run, because the file may be gone afterwards.
        const std::string program = fs::canonical(folder_ + "/Uninstall.app").string();
        bool success = false;
        const std::string log = Uninstall(c.answer, &success);
        EXPECT_TRUE(success);
        ASSERT_EQ(started_.size(), 1u);
        EXPECT_EQ(started_[0], program);
        EXPECT_EQ(arguments_, (std::vector<std::string>{"--noui=1"}));
        // The lines are joined into one text and searched as a whole, so their order counts and no
        // other line may come between them.
        std::string expected =
            "Agent::Product::RunUninstall() - Begin Waiting\nAgent::Product::RunUninstall() - End Waiting\n";
        if (c.line != nullptr) expected += std::string(c.line) + "Product: Deleting directory manually.\n";
        expected += "Product: Successfully uninstalled g1.\n";
        EXPECT_NE(log.find(expected), std::string::npos) << log;
        EXPECT_EQ(fs::exists(folder_), !c.deleted);
    }
}

TEST_F(UninstallTest, WithoutAnUninstallerTheFolderIsDeletedAndAMissingOneIsNoFailure) {
    bool success = false;
    std::string log = Uninstall(3, &success);
    EXPECT_TRUE(success);
    EXPECT_TRUE(started_.empty());
    EXPECT_FALSE(fs::exists(folder_));
    EXPECT_NE(log.find("Product: Deleting directory manually.\n"), std::string::npos);
    // Gone already, and an uninstaller named that is not there: success.
    product_->Read(ParseObject(R"({"uninstall_path": "Uninstall.app"})"), true);
    // The uninstaller is no file, so the run goes on to the deletion, where lstat finds no folder
    // and that counts as done.
    log = Uninstall(3, &success);
    EXPECT_TRUE(success);
    EXPECT_TRUE(started_.empty());
    EXPECT_NE(log.find("Product: Successfully uninstalled g1.\n"), std::string::npos);
}

// The uninstaller's path lies in the folder, but it is a link to a file elsewhere. The path is
// resolved before the comparison, so the target's place decides.
TEST_F(UninstallTest, AnUninstallerOutsideTheFolderIsNotStarted) {
    TempDir outside;
    WriteText(outside / "evil", "program");
    fs::create_symlink(outside / "evil", folder_ + "/Uninstall.app");
    product_->Read(ParseObject(R"({"uninstall_path": "Uninstall.app"})"), true);
    bool success = false;
    const std::string log = Uninstall(3, &success);
    EXPECT_TRUE(started_.empty());
    EXPECT_NE(log.find("lies outside the install folder"), std::string::npos) << log;
    // The folder goes; the link in it goes as a link, its target stays.
    EXPECT_TRUE(success);
    EXPECT_FALSE(fs::exists(folder_));
    EXPECT_EQ(ReadText(outside / "evil"), "program");
}

// Covers two refusals of DeleteInstallFolder, then shows that the second one ends once its cause
// is gone.
TEST_F(UninstallTest, OnlyAProductsOwnRealFolderIsDeleted) {
    // A product whose folder is a link to another folder: neither is deleted.
    TempDir other;
    WriteText(other / "keep.txt", "keep");
    fs::create_symlink(other.path(), temp_ / "Link");
    ProductRef linked(new Agent::Product("linked"));
    ASSERT_TRUE(linked->SetInstallDir(temp_ / "Link"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(linked->RunUninstall());
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("is a link"), std::string::npos) << log;
    EXPECT_NE(log.find("Product: Failed to uninstall linked.\n"), std::string::npos) << log;
    EXPECT_EQ(ReadText(other / "keep.txt"), "keep");

    // A folder that holds another product's folder stays, and so does that product.
    fs::create_directories(folder_ + "/Inner");
    ProductRef inner(new Agent::Product("inner"));
    ASSERT_TRUE(inner->SetInstallDir(folder_ + "/Inner"));
    // Starts as true so that the false expected below must come from the run.
    bool success = true;
    log = Uninstall(3, &success);
    EXPECT_FALSE(success);
    EXPECT_NE(log.find("holds another product"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(folder_ + "/Data/file.txt"));
    // Drops the test's reference to the inner product. Its folder is still on the disk, so it is
    // the product and not the subfolder that held up the deletion.
    inner = nullptr;
    log = Uninstall(3, &success);
    EXPECT_TRUE(success);
    EXPECT_FALSE(fs::exists(folder_));
}

// A new product has no events, so the loop runs no step and the result is true.
TEST(ProductUpdateEventsRun, NoEventsLetTheExecutableThrough) {
    ProductRef product(new Agent::Product("g1"));
    EXPECT_TRUE(product->RunOnUpdateEvents());
}

}  // namespace
