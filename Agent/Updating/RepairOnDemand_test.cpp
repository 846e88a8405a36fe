// The repair task's listener side in this process: which product flags each report clears, how
// codes show in the status, and progress before the loose-file total is known; and where a run
// ends for a record with and without torrent data.
#include "Agent/Updating/RepairOnDemand.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "Agent/Products/Product.h"
#include "Agent/Testing/AgentClient.h"
#include "Agent/Testing/JsonText.h"

namespace {

using Agent::HDFileRepairOnDemand;

Vexmoor::Jobs::RefPtr<Agent::Product> CompleteProduct() {
    Vexmoor::Jobs::RefPtr<Agent::Product> product(new Agent::Product("g1"));
    product->SetPlayable(true);
    product->SetDownloadComplete(true);
    product->SetPatchApplicationComplete(true);
    return product;
}

TEST(RepairOnDemand, ReportsClearTheFlagsOfWhatIsMissing) {
    const struct {
        int32_t source;
        std::vector<int64_t> thresholds;
        bool playable, downloaded, patched;
    } cases[] = {
        {3, {0, 0, 0}, true, true, true},  {3, {5, 0, 0}, false, false, false},
        {3, {0, 0, 7}, true, false, true}, {4, {0, 3}, true, true, false},
        {4, {1}, false, false, false},     {4, {}, true, true, true},
        {2, {9}, true, true, true},        {7, {9, 9}, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " " << c.thresholds.size());
        auto product = CompleteProduct();
        Vexmoor::Jobs::RefPtr<HDFileRepairOnDemand> repair(new HDFileRepairOnDemand(product.get()));
        static_cast<Agent::UpdateListener&>(*repair).OnInitialized(c.source, c.thresholds, 0);
        EXPECT_EQ(product->IsPlayable(), c.playable);
        EXPECT_EQ(product->IsDownloadComplete(), c.downloaded);
        EXPECT_EQ(product->IsPatchApplicationComplete(), c.patched);
    }
}

TEST(RepairOnDemand, FailureCodesShowAsFailedAtOnceOthersKeepTheState) {
    const struct {
        int32_t code;
        int32_t state;
    } cases[] = {{2500, 1200}, {2100, 1200}, {2700, 1200}, {805, 1200},
                 {3000, 1000}, {2099, 1000}, {810, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        auto product = CompleteProduct();
        Vexmoor::Jobs::RefPtr<HDFileRepairOnDemand> repair(new HDFileRepairOnDemand(product.get()));
        static_cast<Agent::UpdateListener&>(*repair).OnError(4, c.code);
        Json::Object status;
        EXPECT_EQ(repair->GetStatus(status), 200);
        EXPECT_EQ(AgentTest::Number(Json::Element(status), {"error"}), c.code);
        EXPECT_EQ(AgentTest::Number(Json::Element(status), {"state"}), c.state);
        EXPECT_TRUE(repair->IsCancelled()) << "an error cancels the repair";
    }
}

TEST(RepairOnDemand, LooseFileProgressWaitsForItsTotal) {
    auto product = CompleteProduct();
    Vexmoor::Jobs::RefPtr<HDFileRepairOnDemand> repair(new HDFileRepairOnDemand(product.get()));
    auto& listener = static_cast<Agent::UpdateListener&>(*repair);
    listener.OnProgress(2, 0, 50);
    EXPECT_EQ(repair->GetProgress(), 0.0) << "no total yet";
    listener.OnInitialized(2, {0}, 0);
    listener.OnProgress(2, 0, 50);
    EXPECT_EQ(repair->GetProgress(), 0.0) << "a zero total gives no fraction";
    listener.OnProgress(3, 0, 50);
    listener.OnProgress(4, 0, 50);
    EXPECT_EQ(repair->GetProgress(), 0.0) << "only the loose-file check reports progress";
    // Files found that need patching make the product not playable.
    repair->OnLooseFilesNeedPatch();
    EXPECT_FALSE(product->IsPlayable());
}

// A product kept by the simple updater names no torrent: there is no torrent data and no
// streaming set-up to check, and the repair ends complete with its flags as they were. A record
// that names a torrent still needs its streaming set-up, and without a manifest fails as before.
TEST(RepairOnDemand, ARunChecksTorrentDataOnlyWhereTheRecordNamesATorrent) {
    const char* tmp = getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/repair-run.XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const struct {
        const char* torrent;
        int32_t state, error;
    } cases[] = {{"", 1004, 0}, {"g1.torrent", 1200, 2231}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.torrent);
        auto product = CompleteProduct();
        Json::Object record;
        record["install_dir"] = Json::Element(folder);
        record["update_method"] = Json::Element(std::string("simple update"));
        record["torrent_file_path"] = Json::Element(std::string(c.torrent));
        product->Read(record, true);
        Vexmoor::Jobs::RefPtr<HDFileRepairOnDemand> repair(new HDFileRepairOnDemand(product.get()));
        EXPECT_EQ(repair->Run(), c.error == 0 ? 0 : 1);
        Json::Object status;
        repair->GetStatus(status);
        EXPECT_EQ(AgentTest::Number(Json::Element(status), {"state"}), c.state);
        EXPECT_EQ(repair->GetError(), c.error);
        EXPECT_TRUE(product->IsPlayable());
        EXPECT_TRUE(product->IsDownloadComplete());
        EXPECT_TRUE(product->IsPatchApplicationComplete());
    }
    rmdir(folder.c_str());
}

}  // namespace
