/*
 * Exercises the storage helpers one group at a time with fixed inputs and worked results. The
 * socket waits run on pipes, whose two ends become ready independently, so no network is needed.
 * The cipher, text, date, Mach-O and formatting cases compare against literal values. The event
 * and thread-exit cases depend on order: the event is set before an unlimited wait, and each
 * helper thread is joined before its effects are read.
 */
#include "Packages/Streaming/SystemHelpers.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "System/Lock/ThreadLocalStorage.h"

namespace Vexmoor::Storage {
namespace {

// In the lists of WaitSockets a -1 is the end, while in the counted array of WaitSocketsReady it
// is only a gap. That is why onlyRead can begin with -1 and still have its second entry watched.
TEST(SocketWaits, ReadyAndNotReadyDescriptors) {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    const int readEnd = fds[0], writeEnd = fds[1];
    // Nothing written yet: the read end is not ready, the write end is.
    int reads[] = {readEnd, -1};
    int writes[] = {writeEnd, -1};
    EXPECT_TRUE(WaitSockets(reads, writes, 0));
    EXPECT_EQ(-1, reads[0]);
    EXPECT_EQ(writeEnd, writes[0]);
    const int onlyRead[] = {-1, readEnd};
    EXPECT_FALSE(WaitSocketsReady(1000, onlyRead, 2));
    EXPECT_FALSE(WaitSocketsReady(0, nullptr, 0));
    // One unread byte makes the read end readable from here on, and the later checks rely on it
    // staying in the pipe.
    ASSERT_EQ(1, write(writeEnd, "x", 1));
    EXPECT_TRUE(WaitSocketsReady(1000000, onlyRead, 2));
    std::int32_t states[2] = {};
    // Goes in as the number of descriptors and comes back as the number ready. Both are 2 here,
    // because the read end has its byte and the write end has room.
    int count = 2;
    EXPECT_TRUE(PollSockets(fds, states, &count, 0));
    EXPECT_EQ(2, count);
    EXPECT_EQ(1, states[0]);
    EXPECT_EQ(2, states[1]);
    close(readEnd);
    close(writeEnd);
}

// A select set holds descriptors below 1024 only; these waits take any.
TEST(SocketWaits, DescriptorsAbove1024) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // dup2 can only create a descriptor numbered below the soft limit, so 1100 needs a limit above
    // it. A failed getrlimit leaves the zeroed limit and skips too.
    if (limit.rlim_cur < 1200) GTEST_SKIP() << "descriptor limit too low";
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    const int high = dup2(fds[0], 1100);
    ASSERT_EQ(1100, high);
    ASSERT_EQ(1, write(fds[1], "x", 1));
    int reads[] = {high, -1};
    EXPECT_TRUE(WaitSockets(reads, nullptr, 1000000));
    EXPECT_EQ(high, reads[0]);
    close(high);
    close(fds[0]);
    close(fds[1]);
}

TEST(Rc4, KnownKeystream) {
    // Key "Key", plaintext "Plaintext" -> BBF316E8D940AF0AD3.
    Hash::RC4State state;
    RC4SetKey(&state, reinterpret_cast<const std::uint8_t*>("Key"), 3);
    std::uint8_t text[] = "Plaintext";
    // Splitting the nine bytes 4 + 5 shows that the position in the keystream lives in the state.
    // Restarting it for the second pass would give wrong bytes from the fifth on.
    Rc4Step(&state, text, 4);
    Rc4Step(&state, text + 4, 5);  // a pass continues where the last one stopped
    const std::uint8_t expected[] = {0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3};
    EXPECT_EQ(0, std::memcmp(expected, text, 9));
}

// "ABC" sorts before "abc" because the tie is broken by character code, capitals being lower.
// "abcX" and "abcY" are equal at n = 3 since the difference lies beyond the limit, and "ab"
// precedes "abc" although n = 5 exceeds both lengths.
TEST(TextHelpers, CompareNoCaseWithCaseTieBreak) {
    struct Case {
        const char *a, *b;
        std::size_t n;
        int expected;
    } const cases[] = {
        {"abc", "ABD", 3, -1},    {"abd", "ABC", 3, 1},   {"abc", "abc", 3, 0},  {"ABC", "abc", 3, -1},
        {"abc", "ABC", 3, 1},     {"abcX", "abcY", 3, 0}, {nullptr, "a", 1, -1}, {"a", nullptr, 1, 1},
        {nullptr, nullptr, 1, 0}, {"ab", "abc", 5, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, CompareTextNoCaseN(c.a, c.b, c.n)) << c.a << " " << c.b;
    EXPECT_TRUE(TextEqualNoCase("Mixed", "mIXED"));
    EXPECT_FALSE(TextEqualNoCase("Mixed", "Mixe"));
    // Two nulls are not equal here, whereas CompareTextNoCaseN returns 0 for them.
    EXPECT_FALSE(TextEqualNoCase(nullptr, nullptr));
    char text[] = "abc-1z";
    UpperCaseInPlace(text);
    EXPECT_STREQ("ABC-1Z", text);
}

TEST(TextHelpers, HttpDate) {
    char buffer[64];
    // 2010-03-05 07:08:09 UTC is a Friday.
    const Time::Timestamp time = Time::FromUnixTime(1267772889);
    FormatHttpDate(time, buffer, sizeof buffer);
    EXPECT_STREQ("Fri, 05 Mar 2010 07:08:09 GMT", buffer);
}

// Stores v with its highest byte first, growing the buffer when needed: 0xCAFEBABE becomes CA FE
// BA BE.
void PutBig(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
}

TEST(FatSlices, FoundByCpuTypeAndSubtypeInsideTheImage) {
    // Two architectures: {7, 3} at 64 (16 bytes), {18, 0} at 80 (16 bytes).
    std::vector<std::uint8_t> image(96, 0);
    PutBig(image, 0, 0xCAFEBABE);
    PutBig(image, 4, 2);
    // Each entry is five words, 20 bytes, after an 8-byte header, so the two entries end at byte
    // 48. Length 40 therefore cuts the second entry, and length 90 keeps all entries but cuts the
    // second slice, which ends at 96.
    const std::uint32_t entries[2][5] = {{7, 3, 64, 16, 4}, {18, 0, 80, 16, 4}};
    for (int e = 0; e < 2; ++e)
        for (int w = 0; w < 5; ++w)
            PutBig(image, 8 + 20 * std::size_t(e) + 4 * std::size_t(w), entries[e][w]);
    struct Case {
        const char* name;
        std::int32_t type, subtype;
        std::size_t length;
        std::ptrdiff_t offset;  // -1: none
    } cases[] = {
        {"first entry", 7, 3, 96, 64},           {"second entry", 18, 0, 96, 80},
        {"subtype differs", 7, 4, 96, -1},       {"absent type", 12, 0, 96, -1},
        {"slice past the image", 18, 0, 90, -1}, {"entries past the image", 18, 0, 40, -1},
    };
    for (const Case& c : cases) {
        const std::uint8_t* slice = FindFatSlice(image.data(), c.length, c.type, c.subtype);
        EXPECT_EQ(c.offset < 0 ? nullptr : image.data() + c.offset, slice) << c.name;
    }
    // Must follow the loop, since it spoils the image for every lookup. The query {7, 3} found
    // offset 64 before, so only the changed first byte can explain the null.
    image[0] = 0xCE;  // a thin image has no slices
    EXPECT_EQ(nullptr, FindFatSlice(image.data(), image.size(), 7, 3));
}

TEST(BoundedFormats, CutAtTheirBufferSizes) {
    char large[kFormatLargeSize];
    char small[kFormatSmallSize];
    const std::string longText(2000, 'x');
    // The result is the length kept, 1087, and not the 2000 that snprintf would return for the
    // same text.
    EXPECT_EQ(int(kFormatLargeSize) - 1, FormatLarge(large, "%s", longText.c_str()));
    EXPECT_EQ(kFormatLargeSize - 1, std::strlen(large));
    EXPECT_EQ(int(kFormatSmallSize) - 1, FormatSmall(small, "%s", longText.c_str()));
    EXPECT_EQ(kFormatSmallSize - 1, std::strlen(small));
    EXPECT_EQ(5, FormatSmall(small, "%d-%s", 12, "ab"));
    EXPECT_STREQ("12-ab", small);
}

TEST(EventRecords, WaitReturnsOnceTheEventIsSet) {
    Thread::Event event;
    EventRecord record{&event};
    event.Set();
    WaitEvent(&record);  // set already: returns at once
    WaitEvent(nullptr);
    EventRecord empty;
    WaitEvent(&empty);
    // A null result means that no signal was left, so one Set releases a single wait.
    EXPECT_EQ(nullptr, event.WaitTimeout(0));  // the wait took the signal
}

// Filled by NoteDestroyed on the helper threads without a lock. Joining each thread before the
// main thread reads the list keeps the accesses in order.
std::vector<std::intptr_t> g_destroyed;
void NoteDestroyed(void* value) {
    g_destroyed.push_back(reinterpret_cast<std::intptr_t>(value));
}
// The 7 is a marker and not an address. It has to be non-null to count as a value, and nothing may
// dereference it.
void* MakeSeven(void*) {
    return reinterpret_cast<void*>(std::intptr_t{7});
}

// The hooks run on threads of their own: on the test's main thread they would also destroy the
// values other tests of this process still use.
TEST(ThreadExitHooks, DestroyOnlyThisThreadsValuesAndOnlyOnce) {
    // Static storage lets the lambda use the slots without capturing them and keeps them alive
    // past the end of every thread.
    static ThreadLocalStorage::Slot withDestructor;
    static ThreadLocalStorage::Slot withoutDestructor;
    // A value held by another thread only is not this thread's to destroy.
    ASSERT_NE(nullptr, ThreadLocalStorage::GetValue(&withDestructor, MakeSeven, nullptr, NoteDestroyed));
    g_destroyed.clear();
    std::thread(RunThreadExitHooks).join();
    EXPECT_TRUE(g_destroyed.empty());

    std::thread([] {
        ASSERT_NE(nullptr, ThreadLocalStorage::GetValue(&withDestructor, MakeSeven, nullptr, NoteDestroyed));
        // This slot holds the same 7 but has no destructor, so a hook that ignored the difference
        // would show up as a second entry in the list.
        ASSERT_NE(nullptr, ThreadLocalStorage::GetValue(&withoutDestructor, MakeSeven, nullptr, nullptr));
        RunThreadExitHooks();
        EXPECT_EQ(std::vector<std::intptr_t>{7}, g_destroyed);
        RunThreadExitHooks();
    }).join();
    // Neither the second run nor the thread's own end destroyed the value again.
    EXPECT_EQ(std::vector<std::intptr_t>{7}, g_destroyed);
}

}  // namespace
}  // namespace Vexmoor::Storage
