/*
 * Checks the version query from the splitting of a reply up to the decisions SetupData takes from
 * it. The fixture builds a setup bundle in a scratch folder, points a Locator at a local
 * PatchService and records the log. A test sets the service's answer or failure first, then makes
 * a SetupData and calls CheckForUpdate, and compares its address and build or the exception
 * thrown. One test sets the builds directly and needs no reply.
 */
#include "Bootstrapper/SetupWork/Versioner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Bootstrapper/Setup/BootstrapperExceptions.h"
#include "Bootstrapper/Setup/Locator.h"
#include "Bootstrapper/Setup/ProductConfig.h"
#include "Bootstrapper/SetupWork/SetupArchive.h"
#include "PatchService.h"
#include "testdata/SetupTestSupport.h"

namespace {

using namespace Bootstrapper;
using Vexmoor::Publisher::PatchService;

// The second case shows that only leading spaces go ("trail  " keeps its own) and that a closing
// semicolon adds an empty last value.
TEST(SetupVersionerValues, SplitAtSemicolons) {
    struct Case {
        std::string text;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {"http://m/x.mfil;a;b; 2041", {"http://m/x.mfil", "a", "b", "2041"}},
        {"  lead; trail  ;", {"lead", "trail  ", ""}},
        {"", {""}},
        {";;", {"", "", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitReplyValues(c.text), c.values) << c.text;
}

class SetupVersionerTest : public ::testing::Test {
protected:
    void SetUp() override {
        bundle_ = scratch_ / "Disc/Tharvex II Setup.app";
        SetupTest::MakeBundle(bundle_, "2.0.0.2040");
        locator_ = std::make_unique<Locator>(bundle_);
        locator_->SetOrvalisFolder(scratch_ / "Shared/Orvalis");
        locator_->SetLocale("enUS");
        // The patch address is set before Resolve and before a test makes its SetupData, so a
        // check goes to the local service.
        locator_->SetPatchUrl(service_.Url());
        locator_->Resolve();
    }
    // The second record gets an answer too, so a test also shows that values are taken from the
    // setup's own record and not from the first one in the reply.
    void Answer(const std::string& text) {
        service_.Answer({{GetProgramCode(), "Mac", text}, {"Orvl", "Mac", "x"}});
    }
    // The result points into the fixture's locator and log, so it must not outlive the test.
    SetupData Data() { return SetupData(locator_.get(), nullptr, &log_); }

    SetupTest::ScratchFolder scratch_;
    SetupTest::RecordingLog log_;
    PatchService service_;
    std::string bundle_;
    std::unique_ptr<Locator> locator_;
};

TEST_F(SetupVersionerTest, NewestSetupFromTheReply) {
    Answer("http://cdn/setup.mfil;b;c; 2041");
    SetupData data = Data();
    data.ownBuild = 2040;
    // With no installed build, 2041 from the reply stands against 2040 alone, which makes both an
    // update and a restart due.
    data.setupAppBuild = 0;
    data.CheckForUpdate();
    EXPECT_EQ(data.manifestUrl, "http://cdn/setup.mfil");
    EXPECT_EQ(data.latestBuild, 2041);
    EXPECT_TRUE(data.IsUpdateAvailable());
    EXPECT_TRUE(data.NeedsRestart());
    const auto queries = service_.Queries();
    // One check makes one post, and its three records arrive in the order of Versioner::Records.
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0], (std::vector<PatchService::Asked>{
                              {"Orvl", "Mac", "1"}, {"Viza", "cdn", "1"}, {GetProgramCode(), "Mac", "1"}}));
    EXPECT_EQ(GetProgramCode(), "BT2R");
}

TEST_F(SetupVersionerTest, BuildDecisions) {
    struct Case {
        int32_t own, installed, newest;
        bool update, restart;
    };
    // In the first case the newest build 2045 is above the own 2041, but 2050 is installed, so no
    // update is due and yet a restart is. In the last case a newest build of 0 asks for nothing.
    const Case cases[] = {
        {2041, 2050, 2045, false, true},
        {2040, 0, 2041, true, true},
        {2045, 0, 2045, false, false},
        {2045, 2045, 0, false, false},
    };
    for (const Case& c : cases) {
        SetupData data = Data();
        data.ownBuild = c.own;
        data.setupAppBuild = c.installed;
        data.latestBuild = c.newest;
        EXPECT_EQ(data.IsUpdateAvailable(), c.update) << c.own << " " << c.installed << " " << c.newest;
        EXPECT_EQ(data.NeedsRestart(), c.restart) << c.own << " " << c.installed << " " << c.newest;
    }
}

TEST_F(SetupVersionerTest, ShortReplyIsLoggedAndKeepsNoBuild) {
    // Three values fill positions 0 to 2, so reading the build at position 3 fails while the
    // address at position 0 is still taken.
    Answer("http://cdn/setup.mfil;b;c");
    SetupData data = Data();
    data.CheckForUpdate();
    EXPECT_EQ(data.latestBuild, 0);
    EXPECT_EQ(data.manifestUrl, "http://cdn/setup.mfil");
    bool logged = false;
    // Searching backwards from position 0 is a test for a prefix; what follows it is the standard
    // library's own wording and may differ.
    for (const std::string& line : log_.lines)
        logged |= line.rfind("Versioner caught string out of range exception using index: 3 - ", 0) == 0;
    EXPECT_TRUE(logged) << log_.All();
}

TEST_F(SetupVersionerTest, KnownNewestBuildPostsNothing) {
    Answer("http://cdn/setup.mfil;b;c;2050");
    SetupData data = Data();
    // A build that is already set stops the query: the 2045 stays although the service would
    // answer 2050.
    data.latestBuild = 2045;  // from --latestversion
    data.CheckForUpdate();
    EXPECT_EQ(data.latestBuild, 2045);
    EXPECT_EQ(service_.Posts(), 0u);
}

TEST_F(SetupVersionerTest, FailedPostsBecomeTheirErrors) {
    {
        service_.Fail(404);
        // Each block makes its own SetupData, so the second starts without anything from the first
        // failure.
        SetupData data = Data();
        EXPECT_THROW(data.CheckForUpdate(), ServerErrorException);
    }
    {
        // A name that never resolves: ".invalid" is reserved for that.
        locator_->SetPatchUrl("http://patch.host.invalid/patch");
        SetupData data = Data();
        // Caught by hand and not with EXPECT_THROW, because the code inside the exception is
        // checked as well.
        try {
            data.CheckForUpdate();
            ADD_FAILURE() << "no error";
        } catch (const BadConnectionException& e) {
            EXPECT_EQ(e.GetCode(), 2);
        }
        EXPECT_EQ(data.latestBuild, 0);
        EXPECT_EQ(data.manifestUrl, "");
    }
}

TEST_F(SetupVersionerTest, ReplyWithoutTheSetupRecordSeesNoUpdate) {
    // The post succeeds but Find returns null for the setup's record, so both outputs keep their
    // starting values and build 2040 sees nothing newer.
    service_.Answer({{"Orvl", "Mac", "x"}});
    SetupData data = Data();
    data.ownBuild = 2040;
    data.CheckForUpdate();
    EXPECT_EQ(data.latestBuild, 0);
    EXPECT_EQ(data.manifestUrl, "");
    EXPECT_FALSE(data.IsUpdateAvailable());
}

}  // namespace
