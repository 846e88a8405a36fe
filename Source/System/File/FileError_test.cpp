/*
 * Checks the error chain through its public functions: search, combined text, the entry limit, the
 * recording switch, text cutting, thread separation and freeing. The cases share one fixture that
 * resets the thread's record and the process-wide switch before and after each case. Cases about
 * freeing compare LiveErrorInfoCount with a value taken at their start, so they don't depend on
 * the absolute count.
 */
#include "System/File/FileError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace Vexmoor::File {
namespace {

int ChainLength() {
    int n = 0;
    for (ErrorInfo* e = GetErrorChain(); e; e = e->next) ++n;
    return n;
}

// The chain belongs to the thread, and every test in this binary runs on the
// same one: each case starts from an empty chain with recording on and leaves
// it that way for whatever runs next.
class FileError : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        EnableErrorInfo(true);
        SetErrorChain(nullptr);
        SetLastError(0);
        SetLastSystemError(0);
    }
};

TEST_F(FileError, ChainHasCodeLooksAtEveryEntry) {
    SetErrorChain(nullptr);
    EXPECT_FALSE(ErrorChainHasCode(nullptr, 0));
    EXPECT_FALSE(ErrorChainHasCode(GetErrorChain(), 2100));
    AddErrorInfo(2100, "oldest", 4);
    AddErrorInfo(11, "middle", 4);
    AddErrorInfo(7, "newest", 4);
    const ErrorInfo* head = GetErrorChain();
    EXPECT_TRUE(ErrorChainHasCode(head, 2100));  // the third entry
    EXPECT_TRUE(ErrorChainHasCode(head, 11));
    EXPECT_TRUE(ErrorChainHasCode(head, 7));
    EXPECT_FALSE(ErrorChainHasCode(head, 8));
    EXPECT_FALSE(ErrorChainHasCode(head->next, 7));  // starts where it is told
    SetErrorChain(nullptr);
}

TEST_F(FileError, CombinedTextCarriesTheOlderEntries) {
    AddErrorInfo(4, "first", 1);
    ErrorInfo* head = GetErrorChain();
    // A null message is recorded as an empty one, which shows as "text=" with nothing after it.
    AddErrorInfo(5, nullptr, 2);
    AddErrorInfo(6, "third", 20);
    // The pointer was taken when "first" was the head; it now shows "third", and the older entries
    // sit behind it.
    EXPECT_EQ(GetErrorChain(), head);  // the head keeps its address
    EXPECT_STREQ(head->text, "[2] err=6 text=third\n[1] err=5 text=\n[0] err=4 text=first\n");
    EXPECT_EQ(head->code, 6);
    EXPECT_EQ(head->level, 20);
    EXPECT_STREQ(head->next->message, "");
    EXPECT_EQ(head->next->next->depth, 0);
}

TEST_F(FileError, ChainKeepsSixteenEntries) {
    // Seventeen entries get depths 0 to 16, one more than the chain keeps, so the entry with depth
    // 0 is dropped.
    for (int i = 0; i < 17; ++i) AddErrorInfo(100 + i, ("failure " + std::to_string(i)).c_str(), 1);
    EXPECT_EQ(ChainLength(), 16);
    int depth = 16;
    for (ErrorInfo* e = GetErrorChain(); e; e = e->next) EXPECT_EQ(e->depth, depth--);
    // The 29 characters compared are the whole first line with its line break; the older texts
    // after it are ignored.
    EXPECT_EQ(std::strncmp(GetErrorChain()->text, "[16] err=116 text=failure 16\n", 29), 0);
    AddErrorInfo(1, "more", 1);
    EXPECT_EQ(ChainLength(), 16);
    EXPECT_EQ(GetErrorChain()->depth, 17);
}

TEST_F(FileError, SwitchOffKeepsTheChainButNotTheCode) {
    AddErrorInfo(1, "kept", 1);
    ErrorInfo* before = GetErrorChain();
    // The false here is the new state handed back by the switch.
    EXPECT_FALSE(EnableErrorInfo(false));
    ReportError(8, 1, "dropped %s", "text");
    EXPECT_EQ(GetLastError(), 8);
    EXPECT_EQ(GetErrorChain(), before);
    EXPECT_EQ(ChainLength(), 1);
    // While recording is off the result is null rather than the old head, so a caller must not
    // store it unchecked.
    EXPECT_EQ(BuildErrorInfo(before, 1, "x", 1), nullptr);
    EnableErrorInfo(true);
    ReportError(9, 1, "recorded");
    EXPECT_EQ(ChainLength(), 2);
}

TEST_F(FileError, LongMessagesAreCutInTheCombinedTextOnly) {
    const std::string longMessage(5000, 'm');
    AddErrorInfo(2, longMessage.c_str(), 1);
    AddErrorInfo(3, "short", 1);
    ErrorInfo* head = GetErrorChain();
    EXPECT_EQ(std::strlen(head->next->message), 5000u);
    // The entry asks for 5000 + 1 + 0 + 100 = 5101 bytes and is held to 4096, which leaves 4095
    // characters and the terminator.
    EXPECT_EQ(std::strlen(head->next->text), 4095u);
    // The new line adds 21 characters in front of 4095 older ones, so the end of the old text is
    // cut again.
    EXPECT_EQ(std::strlen(head->text), 4095u);
    EXPECT_EQ(std::strncmp(head->text, "[1] err=3 text=short\n[0] err=2", 30), 0);

    // ReportError cuts a formatted message at 1023 characters.
    ReportError(7, 1, "%s", longMessage.c_str());
    // The 1024-byte buffer keeps one byte for the terminator, so here the stored message is short
    // too, unlike the one given to AddErrorInfo directly.
    EXPECT_EQ(std::strlen(GetErrorChain()->message), 1023u);
}

TEST_F(FileError, ThreadsKeepTheirOwnRecordsAndFreeThemAtExit) {
    const std::int64_t before = LiveErrorInfoCount();
    SetLastError(11);
    SetLastSystemError(28);
    std::thread other([] {
        EXPECT_EQ(GetLastError(), 0);
        EXPECT_EQ(GetErrorChain(), nullptr);
        for (int i = 0; i < 5; ++i) ReportError(4, 1, "in thread %d", i);
        EXPECT_EQ(GetThreadErrorRecord()->lastError, 4);
    });
    // The count is compared only after the join, because the thread's five entries are freed as it
    // ends.
    other.join();
    EXPECT_EQ(LiveErrorInfoCount(), before);
    EXPECT_EQ(GetLastError(), 11);
    EXPECT_EQ(GetLastSystemError(), 28);
}

TEST_F(FileError, SetErrorChainFreesTheOldChain) {
    const std::int64_t before = LiveErrorInfoCount();
    AddErrorInfo(1, "a", 1);
    AddErrorInfo(2, "b", 1);
    SetErrorChain(GetErrorChain());  // the current head: nothing freed
    EXPECT_EQ(LiveErrorInfoCount(), before + 2);
    SetErrorChain(nullptr);
    EXPECT_EQ(LiveErrorInfoCount(), before);
    AddErrorInfo(3, "c", 1);
    // Depth is taken from the previous entry, so it starts again at 0 once the chain has been
    // emptied.
    EXPECT_EQ(GetErrorChain()->depth, 0);
}

}  // namespace
}  // namespace Vexmoor::File
