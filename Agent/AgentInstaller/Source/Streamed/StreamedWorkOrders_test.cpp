#include "Agent/AgentInstaller/Source/Streamed/StreamedWorkOrders.h"

#include <gtest/gtest.h>

#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Jobs/InterleavedMD5List.h"
#include "Agent/AgentInstaller/Source/Jobs/PatchWorkOrderTestSupport.h"

using namespace patch_test;

namespace {

struct BuiltOrder {
    std::string name;
    int64_t offset;
    int32_t storedSize;
    int32_t gap;
    int32_t firstBlock;
    uint16_t firstChannel;
};
std::vector<BuiltOrder> g_built;
InstallerStatus g_builderResult;

InstallerStatus RecordingBuilder(uint64_t, uint32_t, InstallerJobController&, const WorkOrderSources& sources,
                                 const WorkOrderDestination& destination, const WorkOrderWork& work) {
    g_built.push_back({destination.name, work.offset, destination.storedSize, destination.gap,
                       sources.blockIndexes[0], uint16_t(sources.channels[0])});
    return g_builderResult;
}

class StreamedWorkOrdersTest : public PatchWorkTest {
protected:
    void SetUp() override {
        PatchWorkTest::SetUp();
        g_built.clear();
        g_builderResult = {};
        ClearMD5List();
        SetInstallerLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> hold(logLock);
            lines.push_back(line);
        });
        work.size = 1000;
        work.duration = 0.5f;
        work.workShare = 1.0f;
    }
    void TearDown() override {
        SetInstallerLogSink(nullptr);
        PatchWorkTest::TearDown();
    }
    ArchiveFileInfo Info(const char* name, uint64_t offset, uint64_t stored, int32_t kind,
                         std::vector<uint32_t> blocks = {}) {
        ArchiveFileInfo info({}, name, offset, stored, stored, 0, 0,
                             kind == kSourceInPlace || kind == kSourceNone ? nullptr : RecordingBuilder,
                             kind);
        for (uint32_t block : blocks) info.AddSource(name, 0, {}, block);
        return info;
    }
    std::vector<std::string> Lines(const char* prefix) {
        std::vector<std::string> out;
        std::lock_guard<std::mutex> hold(logLock);
        for (const std::string& line : lines)
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }

    StreamedArchiveWork work;
    std::mutex logLock;
    std::vector<std::string> lines;
};

TEST_F(StreamedWorkOrdersTest, LayoutOrders) {
    // A lone record is never processed.
    work.AddLayout(0, 0, zerofill);
    EXPECT_FALSE(CreateLayoutWorkOrders(work).IsFailure());
    EXPECT_TRUE(Lines(" CreateSingle").empty());

    // header marker (0 bytes), file a right behind it, a local file with a gap, a file directly
    // behind another, the end marker.
    work.layout.clear();
    work.AddLayout(44, 0, zerofill);
    work.AddLayout(44, 100, kLayoutSourced);  // the marker stays: the first insertion wins
    work.AddLayout(300, 50, localfile);
    work.AddLayout(350, 20, skipfile);
    work.AddLayout(370, 30, kLayoutSourced);
    work.AddLayout(500, 0, zerofill);
    work.AddLayout(600, 0, zerofill);
    work.fileInfos.emplace(370, Info("b", 370, 30, kSourceConverted, {3}));
    EXPECT_FALSE(CreateLayoutWorkOrders(work).IsFailure());
    EXPECT_EQ(Lines(" CreateSingleZeroFillWorkOrder"),
              (std::vector<std::string>{" CreateSingleZeroFillWorkOrder - dest(, 256)\n",
                                        " CreateSingleZeroFillWorkOrder - dest(b, 100)\n"}));
    ASSERT_EQ(g_built.size(), 1u);
    EXPECT_EQ(g_built[0].name, "b");
    EXPECT_EQ(g_built[0].gap, 100);  // up to the end marker
    EXPECT_EQ(g_built[0].offset, 370);
    EXPECT_EQ(work.fileInfos.at(370).gap, 100u);
    GetInstallerJobController().WaitForJobs(false);
}

TEST_F(StreamedWorkOrdersTest, SortedOrdersGoByFirstSourceBlock) {
    work.fileInfos.emplace(100, Info("seven", 100, 10, kSourceConverted, {7}));
    work.fileInfos.emplace(200, Info("unknown", 200, 10, kSourceConverted));
    work.fileInfos.emplace(300, Info("zero", 300, 10, kSourceFastCopy, {0}));
    work.fileInfos.emplace(400, Info("missing", 400, 10, kSourceNone));
    work.fileInfos.emplace(500, Info("last", 500, 10, kSourceConverted, {2}));
    EXPECT_FALSE(CreateSortedWorkOrders(work).IsFailure());
    std::vector<std::string> order;
    for (const BuiltOrder& b : g_built) order.push_back(b.name);
    EXPECT_EQ(order, (std::vector<std::string>{"zero", "last", "seven", "unknown"}));
    EXPECT_EQ(g_built.back().firstBlock, -1);
    EXPECT_EQ(g_built[0].gap, 90);  // 310 .. 400
    // The missing file's gap up to the next file is zero-filled; the last file keeps no gap.
    EXPECT_EQ(Lines(" CreateSingleZeroFillWorkOrder").size(), 1u);
    EXPECT_EQ(g_built[1].gap, 0);
    EXPECT_TRUE(work.fileInfos.empty());
    EXPECT_TRUE(work.workList.empty());
    GetInstallerJobController().WaitForJobs(false);
}

TEST_F(StreamedWorkOrdersTest, AnErrorStopsTheSortedOrdersAndAnOptionalArchiveForgivesIt) {
    for (bool optional : {false, true}) {
        SCOPED_TRACE(optional);
        g_built.clear();
        g_builderResult = InstallerStatus::Error("refused");
        work.streamingOptional = optional;
        work.fileInfos.emplace(100, Info("a", 100, 10, kSourceConverted, {1}));
        work.fileInfos.emplace(200, Info("b", 200, 10, kSourceConverted, {2}));
        const InstallerStatus status = CreateSortedWorkOrders(work);
        EXPECT_EQ(status.IsFailure(), !optional);
        EXPECT_EQ(g_built.size(), 1u);
        EXPECT_TRUE(work.fileInfos.empty());
    }
}

TEST_F(StreamedWorkOrdersTest, EstimateDuration) {
    struct Case {
        uint64_t size, total;
        const char* pkvCopy;
        int32_t kind;
        uint32_t bytes;
        double expected;
    } cases[] = {
        {0, 0, "", kSourceConverted, 100, 0.0},
        // Ratio 1 with no total: 0.5 * 1.5 * 100 * 6 / (1.5 * 1000 * 6).
        {1000, 0, "", kSourceConverted, 100, 0.05},
        {1000, 1000, "", kSourceConverted, 100, 0.05},
        {1000, 500, "", kSourceConverted, 100, 0.1},
        {1000, 0, "TRUE", kSourceFastCopy, 100, 0.5 * 0.2 * 100 / (0.2 * 1000)},
        {1000, 0, "", kSourceZeroFill, 100, 0.5 * 0.001 * 100 / (1.5 * 1000)},
        {1000, 0, "", kSourceRedMip, 100, 0.5 * 1.0 * 100 / (1.5 * 1000)},
    };
    for (const Case& c : cases) {
        work.size = c.size;
        work.totalCompressedSize = c.total;
        work.pkvCopy = c.pkvCopy;
        EXPECT_NEAR(EstimateDuration(work, c.bytes, 6.0f, c.kind), c.expected, 1e-6)
            << c.size << " " << c.kind;
    }
}

}  // namespace
