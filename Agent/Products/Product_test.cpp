/*
 * Checks a product's paths, the removal of its placeholder archive, its on-update actions and the
 * choice of its channel code. Most tests walk a table of cases, build a new product for each and
 * load it from JSON text, so no state passes from one case to the next. SCOPED_TRACE puts the case
 * at hand into a failure message. Tests that touch the disk work in a temporary folder.
 */
#include "Agent/Products/Product.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Agent/Json/JsonAccess.h"
#include "Agent/Log/LogFolder.h"
#include "Agent/Testing/JsonText.h"
#include "System/File/FileTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Vexmoor::File::Testing::ReadText;
using Vexmoor::File::Testing::TempDir;
using Vexmoor::File::Testing::WriteText;

using AgentTest::ParseObject;

TEST(ProductPaths, PlaceholderArchiveLiesInTheDataPathWithForwardSlashes) {
    struct Case {
        const char* installDir;
        const char* dataDir;
        const char* dataPath;
        const char* placeholder;
    };
    // Closing slashes are dropped and backslashes turned, so "Data\\Sub" ends as Data/Sub. An
    // empty data folder leaves the install folder with its slash, and the placeholder name must
    // not add a second one.
    const Case cases[] = {
        {"/Games/X", "Data", "/Games/X/Data", "/Games/X/Data/placeholderArchive.temp"},
        {"/Games/X/", "Data/", "/Games/X/Data", "/Games/X/Data/placeholderArchive.temp"},
        {"/Games/X", "Data\\Sub", "/Games/X/Data/Sub", "/Games/X/Data/Sub/placeholderArchive.temp"},
        {"/Games/X", "", "/Games/X/", "/Games/X/placeholderArchive.temp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.installDir) + " + " + c.dataDir);
        Agent::Product product;
        product.SetInstallDir(c.installDir);
        product.SetDataDir(c.dataDir);
        EXPECT_EQ(product.GetDataPath(), c.dataPath);
        EXPECT_EQ(product.GetPlaceholderArchivePath(), c.placeholder);
    }
}

TEST(ProductPaths, PlaceholderArchiveIsRemovedOnlyForSparseProducts) {
    TempDir temp;
    fs::create_directories(temp / "Data");
    // Only the two lowest bits matter: 1, 2 and 3 have one of them set and the archive goes, while
    // 0, 4 and 8 give 0 under the mask 3 and it stays.
    for (std::uint32_t useSparse : {0u, 1u, 2u, 3u, 4u, 8u}) {
        SCOPED_TRACE(useSparse);
        Agent::Product product;
        product.Read(
            ParseObject(R"({"install_dir": ")" + temp.path() + R"(", "data_dir": "Data", "use_sparse": )" +
                        std::to_string(useSparse) + "}"),
            true);
        EXPECT_EQ(product.GetUseSparse(), useSparse);
        const std::string placeholder = temp / "Data/placeholderArchive.temp";
        WriteText(placeholder, "p");
        product.RemovePlaceholderArchive();
        EXPECT_EQ(fs::exists(placeholder), (useSparse & 3) == 0);
        // Clears the file where the product kept it, so the call that follows finds nothing in
        // every case.
        fs::remove(placeholder);
        product.RemovePlaceholderArchive();  // nothing there: no harm
    }
}

TEST(ProductUpdateEvents, ReadsTheObjectsThatMakeActions) {
    struct Case {
        const char* record;
        bool read;
        std::size_t count;  // actions in the list afterwards
    };
    // In the mixed list the number, the text and the unknown type are skipped, which leaves two
    // actions; remove_folders counts even with no paths. An array with nothing usable returns
    // false yet still empties the list, whereas an object or a missing member returns false and
    // keeps the one action.
    const Case cases[] = {
        {R"({"on_update_events": []})", true, 0},
        {R"({"on_update_events": [5, "x", {"type": "remove_files", "relative_paths": ["a"]},
             {"type": "unknown"}, {"type": "remove_folders", "relative_paths": []}]})",
         true, 2},
        {R"({"on_update_events": [{"type": "unknown"}, 7]})", false, 0},
        {R"({"on_update_events": {"type": "remove_files", "relative_paths": []}})", false, 1},
        {R"({})", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        Agent::Product product;
        // Starts each case with one action, so that keeping the list and replacing it give
        // different counts.
        ASSERT_TRUE(product.ReadUpdateEvents(
            ParseObject(R"({"on_update_events": [{"type": "remove_files", "relative_paths": []}]})")));
        ASSERT_EQ(product.GetUpdateEvents().size(), 1u);
        // A record without an array keeps the actions there were; an array replaces them.
        EXPECT_EQ(product.ReadUpdateEvents(ParseObject(c.record)), c.read);
        EXPECT_EQ(product.GetUpdateEvents().size(), c.count);
    }
}

TEST(ProductUpdateEvents, RunInOrderUntilTheFirstFailure) {
    AgentTest::ScopedLogFolder logs;
    TempDir temp;
    Agent::Product product;
    // The second action deletes what the first wrote, which works only in the given order. The
    // fourth names a folder above the install folder and fails, so third.cfg is not written, while
    // second.cfg from before the failure remains.
    product.Read(ParseObject(R"({"install_dir": ")" + temp.path() + R"(", "on_update_events": [
        {"type": "write_config_file", "relative_path": "first.cfg", "contents": "1"},
        {"type": "remove_files", "relative_paths": ["first.cfg"]},
        {"type": "write_config_file", "relative_path": "second.cfg", "contents": "2"},
        {"type": "remove_folders", "relative_paths": ["../"]},
        {"type": "write_config_file", "relative_path": "third.cfg", "contents": "3"}]})"),
                 true);
    // All five are accepted on reading; the bad path shows only when the actions run.
    ASSERT_EQ(product.GetUpdateEvents().size(), 5u);
    EXPECT_FALSE(product.RunOnUpdateEvents());
    EXPECT_FALSE(fs::exists(temp / "first.cfg"));
    EXPECT_EQ(ReadText(temp / "second.cfg"), "2");
    EXPECT_FALSE(fs::exists(temp / "third.cfg"));

    // With no actions there is nothing to fail, so the run succeeds.
    Agent::Product empty;
    EXPECT_TRUE(empty.RunOnUpdateEvents());
}

TEST(ProductChannel, StoredCodeElseBetaElseSecondChannelElseRetail) {
    // A stored code of 0 or more wins, so 0 holds even with beta set. The -2 counts as not stored,
    // and ptr then gives 2. With both flags set, beta comes first and gives 3.
    struct Case {
        const char* record;
        int32_t code;
    } cases[] = {
        {"{}", 1},
        {R"({"ptr": true})", 2},
        {R"({"beta": true})", 3},
        {R"({"beta": true, "ptr": true})", 3},
        {R"({"universal_patch_id": 0, "beta": true})", 0},
        {R"({"universal_patch_id": 9, "ptr": true})", 9},
        {R"({"universal_patch_id": -2, "ptr": true})", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        Vexmoor::Jobs::RefPtr<Agent::Product> product(new Agent::Product("g1"));
        product->Read(ParseObject(c.record), true);
        EXPECT_EQ(product->GetChannelCode(), c.code);
    }
}

}  // namespace
