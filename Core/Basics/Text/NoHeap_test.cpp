// A player's out-of-memory failure meets the text code: a report line is built in fixed strings
// while the current memory interface fails the test on any call.
#include <gtest/gtest.h>

#include <string>

#include "Core/Basics/Memory/Mem.h"
#include "Core/Basics/Text/CString.h"
#include "Core/Basics/Value/ValueText.h"

namespace {

int g_calls = 0;

class RefusingMemory : public CMemInterface {
public:
    void GetStats(MemStats& stats) override {
        stats = {};
        ++g_calls;
    }
    int Reserved1() override { return ++g_calls; }
    int Reserved2(int, int) override { return ++g_calls; }
    void* Alloc(size_t) override { return Called(); }
    void* ResizeInPlace(void*, size_t) override { return Called(); }
    void* Realloc(void*, size_t) override { return Called(); }
    void Free(void*) override { Called(); }
    size_t GetSize(void*) override {
        Called();
        return 0;
    }

private:
    static void* Called() {
        ++g_calls;
        ADD_FAILURE() << "the heap was used";
        return nullptr;
    }
};

TEST(NoHeap, AReportLineIsBuiltInFixedStringsWithoutTheHeap) {
    RefusingMemory refusing;
    CMemInterface* previous = MemSwapInterface(&refusing);
    {
        CStringN<80> size;
        CStringAppendGrouped(size, {1048576, 0, 0});
        CStringN<600> line;
        line.Set("Out of memory (");
        line.Append(size.Range());
        line.Append(" bytes) at ");
        AppendCurrentTime(line, kTimeDate | kTimeOfDay | kTimeMilliseconds, ':');
        CStringN<80> literal;
        FourCCToLiteral(0x4D454D0A, literal);
        line.Append(" in ");
        line.Append(literal.Range());
        line.Append(" ");
        line.AppendFourCC(0x48454150).AppendInt(-42).AppendUInt32(7);
        CStringN<1024> report;
        const std::string longText(3000, 'x');
        EXPECT_EQ(report.Printf("%s|%s", line.Text(), longText.c_str()), 1023);
        EXPECT_EQ(report.Length(), 1023u);
        EXPECT_EQ(std::string(report.Text()).substr(0, 28), "Out of memory (1,048,576 byt");
        EXPECT_NE(std::string(line.Text()).find("'MEM\\n' HEAP-427"), std::string::npos) << line.Text();
        report.ReplaceAll(TextRange::Of("x"), TextRange::Of("yy"), 1, 3);
        report.Prepend(TextRange::Of("[report] "));
        EXPECT_EQ(report.Length(), 1023u);
    }
    MemSwapInterface(previous);
    EXPECT_EQ(g_calls, 0);
}

}  // namespace
