// The attachment tables hold 25 entries each and keep their order when one goes.
#include "Core/Os/IssueAttachments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Collects the ids by index, so the result shows the table's order as well as its contents.
std::vector<uint32_t> Ids() {
    std::vector<uint32_t> ids;
    for (int i = 0; i < IssueReportAttachmentCount(); ++i) {
        uint32_t id = 0;
        IssueReportAttachmentAt(i, &id);
        ids.push_back(id);
    }
    return ids;
}

TEST(IssueAttachments, TwentyFiveEntriesIdsNeverReusedAndOrderKept) {
    // The tables are shared by the whole process, so each test starts by emptying them.
    IssueReportTablesReset();
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(IssueReportAddAttachment(("/tmp/f" + std::to_string(i)).c_str()), uint32_t(i));
    IssueReportRemoveAttachment(3);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{1, 2, 4, 5}));
    // Path and id must move together: after id 3 goes, index 2 holds the entry with id 4 and its
    // path.
    EXPECT_EQ(std::string(IssueReportAttachmentAt(2, nullptr)), "/tmp/f4");
    IssueReportRemoveAttachment(3);  // gone already: nothing
    EXPECT_EQ(IssueReportAttachmentCount(), 4);
    EXPECT_EQ(IssueReportAddAttachment("/tmp/f6"), 6u);  // the counter goes on
    while (IssueReportAttachmentCount() < 25) ASSERT_NE(IssueReportAddAttachment("/tmp/more"), 0u);
    // The full table answers 0 and the count stays at 25.
    EXPECT_EQ(IssueReportAddAttachment("/tmp/26th"), 0u);
    EXPECT_EQ(IssueReportAttachmentCount(), 25);
    IssueReportTablesReset();
}

// The two writers are never called here; the tests only compare their addresses.
int WriterA(const IssueWriterContext*, const CPath&, uint32_t) {
    return 1;
}
int WriterB(const IssueWriterContext*, const CPath&, uint32_t) {
    return 0;
}

TEST(IssueAttachments, WritersAreKeptInOrderAndTheTwentySixthIgnored) {
    IssueReportTablesReset();
    IssueReportAddAttachmentWriter(&WriterA, 7, " Variables.txt");
    IssueReportAddAttachmentWriter(&WriterB, 8, " OutOfMemory.txt");
    uint32_t value = 0;
    const char* name = nullptr;
    EXPECT_EQ(IssueReportAttachmentWriterAt(1, &value, &name), &WriterB);
    EXPECT_EQ(value, 8u);
    EXPECT_STREQ(name, " OutOfMemory.txt");
    IssueReportRemoveAttachmentWriter(&WriterA);
    // The remaining writer has moved down to index 0; null is accepted for both outputs.
    EXPECT_EQ(IssueReportAttachmentWriterAt(0, nullptr, nullptr), &WriterB);
    while (IssueReportAttachmentWriterCount() < 25) IssueReportAddAttachmentWriter(&WriterA, 0, "x");
    // Adding returns nothing, so only the unchanged count shows that this one was ignored.
    IssueReportAddAttachmentWriter(&WriterB, 0, "26th");
    EXPECT_EQ(IssueReportAttachmentWriterCount(), 25);
    // Leaves empty tables for whatever test runs next in this process.
    IssueReportTablesReset();
}

}  // namespace
