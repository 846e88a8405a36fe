// Memory reports: hex dumps that stop at unreadable memory, the snapshot count, the leak header,
// and the heap-corruption and bad-free reports written by children into a report folder.
#include "Core/Runtime/Memory/MemReport.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Core/Basics/Memory/Mem.h"
#include "Core/Os/IssueAttachments.h"
#include "Core/Runtime/Log/CLog.h"

namespace {

// The form in which a dump row begins, without the 0x that the ptr line has.
std::string Hex(const void* address) {
    char text[32];
    std::snprintf(text, sizeof text, "%08llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
    return text;
}

TEST(MemDumpHex, LinesOfSixteenBytesStopAtUnreadableMemory) {
    const long page = sysconf(_SC_PAGESIZE);
    auto* pages = static_cast<uint8_t*>(
        mmap(nullptr, size_t(page) * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    // Giving back the second page leaves the first one ending right at unreadable memory.
    ASSERT_EQ(munmap(pages + page, size_t(page)), 0);
    // The last two whole rows before the gap.
    uint8_t* line = pages + page - 32;
    for (int i = 0; i < 16; ++i) line[i] = uint8_t(0x41 + i);
    // Sits on both edges of the printable range: the blank (32) and the tilde (126) are shown as
    // themselves, while 0x7F just above, 0x01 and the zeros become dots.
    std::memcpy(line + 16, "\x01\x7F ~xyz\0\0\0\0\0\0\0\0\0", 16);

    CStringN<1024> text;
    CMemLogString log(text);
    MemDumpHex(log, line, 16);
    EXPECT_EQ(std::string(text.Text()),
              Hex(line) + ": 41 42 43 44  45 46 47 48  49 4A 4B 4C  4D 4E 4F 50  ABCDEFGHIJKLMNOP\n");

    text.Clear();
    MemDumpHex(log, line, 20);  // two lines; the second shows its 16 bytes
    // The last 19 characters are the two blanks after the bytes, the row's 16 characters and the
    // line feed.
    EXPECT_EQ(std::string(text.Text()).substr(text.Length() - 19), "  .. ~xyz.........\n");
    EXPECT_EQ(std::count(text.Text(), text.Text() + text.Length(), '\n'), 2);

    text.Clear();
    // Asks for three rows. The first is readable, the second fails and ends the dump, so the
    // message appears once and the third row is not tried.
    MemDumpHex(log, line + 16, 48);  // runs into the unmapped page
    const std::string lines = text.Text();
    EXPECT_EQ(lines.substr(lines.find('\n') + 1), "<can't read from this address>\n");

    text.Clear();
    // With the very first row unreadable, the message is the whole output.
    MemDumpHex(log, pages + page, 64);
    EXPECT_STREQ(text.Text(), "<can't read from this address>\n");
    munmap(pages, size_t(page));
}

TEST(MemSnapshots, TheNinthNestedAnswersNullAndReleasesRestoreTheCount) {
    const int before = MemSnapshotCount();
    // All eight slots must be free here, so a snapshot left open by an earlier test would fail
    // this loop.
    for (int i = 0; i < 8; ++i) ASSERT_NE(MemTakeSnapshot(TextRange::Of("Error")), nullptr) << i;
    MemStatusRecord* first = MemTakeSnapshot(TextRange::Of("ninth"));
    EXPECT_EQ(first, nullptr);
    // Nine releases for nine takes: the one that answered null raised the count as well.
    for (int i = 0; i < 9; ++i) MemReleaseSnapshot();
    EXPECT_EQ(MemSnapshotCount(), before);
    MemStatusRecord* record = MemTakeSnapshot(TextRange::Of("Error"));
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->name.Text(), "Error");
    EXPECT_GT(record->physical, 0u);
    MemReleaseSnapshot();
}

// A previous tracker that notes what reaches it.
struct NotingTracker final : CMemTrackCallback {
    // One entry per call. The number of values in it tells which of the three forms was used.
    std::vector<std::vector<uint32_t>> calls;
    void* Track(uint32_t a, uint32_t b, uint32_t c) override {
        calls.push_back({a, b, c});
        // Answering its own address lets the test see that a result came from the previous
        // tracker, since a tracker with none before it answers null.
        return this;
    }
    void Track(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override { calls.push_back({a, b, c, d}); }
    void* Track(uint32_t a, uint32_t b) override {
        calls.push_back({a, b});
        return this;
    }
};

TEST(MemBlockTracker, ThePeakOnlyRisesAndEveryCallReachesThePreviousTracker) {
    NotingTracker previous;
    CMemBlockTracker tracker(&previous);
    // The number of values picks the form to call, and the peak is what must stand after that
    // step. The 99 is the second of two values and does not count; 10 and 40 are lower than the 50
    // already held.
    struct Step {
        std::vector<uint32_t> values;
        uint32_t peak;
    } const steps[] = {
        {{1, 2, 30}, 30}, {{1, 2, 3, 50}, 50}, {{1, 2, 10}, 50},
        {{7, 99}, 50},    {{1, 2, 3, 40}, 50}, {{0, 0, 60}, 60},
    };
    for (const Step& step : steps) {
        const auto& v = step.values;
        if (v.size() == 3) {
            EXPECT_EQ(tracker.Track(v[0], v[1], v[2]), &previous);
        } else if (v.size() == 4) {
            tracker.Track(v[0], v[1], v[2], v[3]);
        } else {
            EXPECT_EQ(tracker.Track(v[0], v[1]), &previous);
        }
        EXPECT_EQ(tracker.Peak(), step.peak);
        ASSERT_FALSE(previous.calls.empty());
        EXPECT_EQ(previous.calls.back(), v);
    }
    // Together with the check of the last call in each step, this shows that no call was passed on
    // twice.
    EXPECT_EQ(previous.calls.size(), std::size(steps));

    // Just the tracker's address is used before its constructor has run, the same way the
    // process's tracker is made.
    CMemBlockTracker alone(MemInstallTracker(&alone));
    EXPECT_EQ(alone.Track(1, 2, 3), nullptr) << "nothing is installed before the process's tracker";
    EXPECT_EQ(alone.Track(1, 2), nullptr);
    alone.Track(1, 2, 3, 4);
    EXPECT_EQ(alone.Peak(), 4u);
}

TEST(MemBlockTracker, RacingThreadsLeaveTheHighestValue) {
    CMemBlockTracker tracker(nullptr);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 8; ++t)
        threads.emplace_back([&tracker, t] {
            // The threads' values interleave without repeating, so the highest comes from the last
            // round of thread 7: 9999 * 8 + 7 = 79999. A peak that let a lower value overwrite a
            // higher one could end below that.
            for (uint32_t i = 0; i < 10000; ++i) tracker.Track(0, 0, i * 8 + t);
        });
    // The joins order all updates before the read below, which the relaxed load would not do by
    // itself.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(tracker.Peak(), 9999u * 8 + 7);
}

TEST(MemLeakHeader, TheProgramsPathIsCutOff) {
    // The cases cover a quoted path with a blank inside, a plain path with and without parameters,
    // and an empty line. The quoted blank must not end the path, or part of the program's name
    // would stay in the header.
    struct Case {
        const char* line;
        const char* header;
    } const cases[] = {
        {"\"/Games/Tharvex II.app/Contents/MacOS/Tharvex II\" -x", "Command Line Params: -x"},
        {"/bin/game -a -b", "Command Line Params: -a -b"},
        {"/bin/game", "Command Line Params: "},
        {"", "Command Line Params: "},
    };
    for (const Case& c : cases) {
        CStringN<1024> header;
        MemLeakHeader(c.line, header);
        EXPECT_STREQ(header.Text(), c.header) << c.line;
    }
}

// The folder must end in a slash, as the file name is put straight behind it. No match, or a
// folder that cannot be opened, gives an empty string; with several matches the last one read
// wins.
std::string OnlyFileLike(const std::string& folder, const std::string& part) {
    std::string found;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::string(entry->d_name).find(part) != std::string::npos) found = folder + entry->d_name;
        closedir(dir);
    }
    return found;
}

// A file that cannot be opened reads as empty, so a missing report fails the text checks that
// follow and needs no check of its own.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

class MemReportFiles : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "memreport-XXXXXX").string();
        // mkdtemp writes the unique name over the X's in place, so it needs the string's own
        // writable buffer.
        folder_ = std::string(mkdtemp(pattern.data())) + "/";
        ReportSetFolderOverride(folder_.c_str());
    }
    void TearDown() override {
        // The override is lifted before the folder goes, so later tests do not report into a
        // deleted place.
        ReportSetFolderOverride(nullptr);
        ASSERT_EQ(system(("rm -rf '" + folder_ + "'").c_str()), 0);
    }
    std::string folder_;
};

TEST_F(MemReportFiles, AClobberedTagWritesTheCorruptionFileAndEndsInHeapCorruption) {
    // The block runs in a child process, which must end with code 1 and name the error on its
    // standard error. Should MemFree return, the child leaves with 0 and the test fails.
    EXPECT_EXIT(
        {
            IssueReportTablesReset();
            auto* block = static_cast<uint8_t*>(MemAlloc(64, 0));
            block[-4] ^= 0x5A;  // the tag word before the block
            MemFree(block);
            _exit(0);
        },
        testing::ExitedWithCode(1), "Heap Corruption");
    // The child's memory is gone by now, so its reports are read back from the folder it shared
    // with this process.
    const std::string dump = Read(OnlyFileLike(folder_, "Corruption.txt"));
    EXPECT_EQ(dump.rfind("ptr: 0x", 0), 0u) << dump;
    // The ptr line and the two rows of the 32 bytes dumped around the block's start.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 3);
    const std::string error = Read(OnlyFileLike(folder_, "Error Core.txt"));
    // The same dump also goes into the error's details, where it follows the title directly.
    EXPECT_NE(error.find("\nHeap Corruption\nptr: 0x"), std::string::npos) << error;
}

TEST_F(MemReportFiles, ADoubleFreeNamesTheChunkTheCheckAndTheLeastAddress) {
    // The block freed twice is allocated between two others that stay in use, and the second free
    // has to end the child before it reaches its exit with 0.
    EXPECT_EXIT(
        {
            // Straight to the heap, past the tag check of the wrapper.
            MemInitInterfaces();
            MemInstallHeapActions();  // a heap test before may have put in its own
            CMemInterface* heap = MemHeapInterface();
            void* before = heap->Alloc(64);
            void* block = heap->Alloc(64);
            void* after = heap->Alloc(64);
            (void)before;
            (void)after;
            heap->Free(block);
            heap->Free(block);
            _exit(0);
        },
        testing::ExitedWithCode(1), "Heap Corruption");
    const std::string error = Read(OnlyFileLike(folder_, "Error Core.txt"));
    EXPECT_NE(error.find("\nHeap Corruption\nBad free/realloc: 0x"), std::string::npos) << error;
    // This is the check number handed to MemReportBadFree, so the test pins which of the heap's
    // checks caught the second free.
    EXPECT_NE(error.find(" line 5248\n"), std::string::npos);
    EXPECT_NE(error.find("\nm->least_addr: 0x"), std::string::npos);
}

}  // namespace
