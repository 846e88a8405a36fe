// The crash sections' texts: the marked memory dump, the skipped-frames listing, the registers
// and a dump of modules only.
#include "Core/Runtime/Log/CrashText.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Core/Os/OsInspect.h"
#include "Core/Runtime/Log/CLog.h"
#include "Platform/Mach/Mach.h"

namespace {

// Splits the log's kept copy at line feeds and drops a carriage return at a line's end, so the
// comparisons hold with either line ending. A line feed at the very end of the text adds no empty
// entry, which lets the tests count lines exactly.
std::vector<std::string> Lines(const CLog& log) {
    std::vector<std::string> lines;
    std::istringstream in(log.Copy().Text());
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(CrashText, AMarkedDumpPointsAtItsAddressFromTheBoundaryBelow) {
    // The alignment puts bytes[0] on a 16-byte boundary, where a dump row starts. The 32 spare
    // bytes cover the last row: a dump of 4096 bytes from offset 3 ends in the row of offsets 4096
    // to 4111.
    alignas(16) static uint8_t bytes[4096 + 32];
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = uint8_t('a' + i % 26);
    CLog log("", LogFlags::kKeepCopy);
    log.WriteMemoryDump(reinterpret_cast<uint64_t>(bytes) + 3, 4096, true);
    const auto lines = Lines(log);
    // The marker line, then the rows: the 3 bytes below the address and the 4096 asked for make
    // 4099, which takes 257 rows of 16.
    ASSERT_EQ(lines.size(), 1u + 257u);
    const std::string& marker = lines[0];
    const std::string& first = lines[1];
    EXPECT_EQ(marker.substr(0, 8), "* = addr");
    // "**" over the fourth byte pair, "*" over the fourth character.
    const size_t pairs = marker.find("**");
    ASSERT_NE(pairs, std::string::npos);
    EXPECT_EQ(first.substr(pairs, 2), "64");  // 'd'
    char address[24];
    // How many digits the address has beyond eight. An 8-digit address with its colon and blank
    // takes 10 characters, so a 9-digit one gives a shift of 1, and each later column moves right
    // by that much.
    const size_t shift =
        size_t(std::snprintf(address, sizeof address, "%08llX: ",
                             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(bytes)))) -
        10;  // a 64-bit address is wider than 8 digits
    // The characters start at column 62 behind an 8-digit address: 10 for the address and 52 for
    // the bytes. The marked address is 3 above the boundary, hence the 3.
    EXPECT_EQ(marker.rfind('*'), shift + 62u + 3u);
    EXPECT_EQ(first[shift + 62 + 3], 'd');
    EXPECT_EQ(first.substr(0, std::strlen(address)), address);

    CLog plain("", LogFlags::kKeepCopy);
    // Starts on the boundary and is unmarked, so there is no marker line: 20 bytes take two rows.
    plain.WriteMemoryDump(reinterpret_cast<uint64_t>(bytes), 20, false);
    EXPECT_EQ(Lines(plain).size(), 2u);
}

TEST(CrashText, ListingsNameTheSkippedFramesBetweenHeadAndTail) {
    OsFrameEntry frames[50];
    // The array holds just the 50 frames that were kept. Entries 0 to 12 are numbered as they
    // stand; from entry 13 on the number is 30 higher, so entry 13 is frame 43 and entry 49 is
    // frame 79.
    for (uint32_t i = 0; i < 50; ++i) frames[i] = {0x1000u + i, 0, 0, i < 13 ? i : i + 30};
    CLog log("", LogFlags::kKeepCopy);
    log.WriteStackListing(frames, {13, 30, 37});
    const auto lines = Lines(log);
    // 13 head lines, one line for the gap and 37 tail lines.
    ASSERT_EQ(lines.size(), 51u);
    EXPECT_EQ(lines[13], "...<skipped 30 frames>...");
    EXPECT_EQ(lines[14].substr(0, 3), " 43");
    EXPECT_EQ(lines[50].substr(0, 3), " 79");
}

TEST(CrashText, RegistersAreRightAlignedWithTheirWholeValue) {
    OsRegisterSet registers{};
    registers.count = 2;
    registers.entries[0].kind = 0x41;
    std::strcpy(registers.entries[0].name, "rax");
    // The upper half is not zero and has leading zeros, so a value cut to 32 bits or printed
    // without its padding would fail the comparison.
    const uint64_t rax = 0x00000001DEADBEEFull;
    std::memcpy(registers.entries[0].value, &rax, 8);
    registers.entries[1].kind = 0x81;
    std::strcpy(registers.entries[1].name, "xmm0");
    // Stored lowest word first but expected highest first, as one 128-bit number would be read.
    const uint32_t words[4] = {1, 2, 3, 4};
    std::memcpy(registers.entries[1].value, words, 16);
    CLog log("", LogFlags::kKeepCopy);
    log.WriteRegisters(registers);
    EXPECT_EQ(Lines(log), (std::vector<std::string>{"   rax:00000001DEADBEEF",
                                                    "  xmm0:00000004 00000003 00000002 00000001"}));
}

// A thread's saved state lists the general registers, then the SSE control word and its mask,
// then the sixteen vector registers.
TEST(CrashText, ASavedStateListsTheVectorRegistersAfterTheGeneralOnes) {
    Vexmoor::Platform::Mach::ThreadState state{};
    state.rax = 0x1122334455667788ull;
    state.rflags = 0x246;
    state.hasFloatState = true;
    state.mxcsr = 0x1F80;
    state.mxcsrMask = 0xFFFF;
    // Gives each of the 256 bytes its own value, so a swapped register or a wrong byte order shows
    // in the text. Register 15 holds F0 to FF and is printed from FF down.
    for (int i = 0; i < 16; ++i)
        for (int b = 0; b < 16; ++b) state.xmm[i][b] = uint8_t(i * 16 + b);
    OsRegisterSet registers{};
    OsRegistersFromState(&state, 7, &registers);
    // 18 general registers, the control word and its mask, and 16 vector registers; the first
    // vector register is therefore entry 20.
    ASSERT_EQ(36u, registers.count);
    EXPECT_EQ(0x84, registers.entries[20].kind);
    CLog log("", LogFlags::kKeepCopy);
    log.WriteRegisters(registers);
    const auto lines = Lines(log);
    ASSERT_EQ(36u, lines.size());
    EXPECT_EQ("   rax:1122334455667788", lines[0]);
    EXPECT_EQ("rflags:0000000000000246", lines[17]);
    EXPECT_EQ(" mxcsr:00001F80", lines[18]);
    // A name longer than the six columns used for alignment is written whole.
    EXPECT_EQ("mxcsrmask:0000FFFF", lines[19]);
    EXPECT_EQ("  xmm0:0F0E0D0C 0B0A0908 07060504 03020100", lines[20]);
    EXPECT_EQ(" xmm15:FFFEFDFC FBFAF9F8 F7F6F5F4 F3F2F1F0", lines[35]);

    // The same register set is filled again, so its count has to be set afresh, from 36 down to
    // 18, and not added to.
    state.hasFloatState = false;
    OsRegistersFromState(&state, 7, &registers);
    EXPECT_EQ(18u, registers.count) << "a context without SSE state lists the general registers only";
}

// A module in a bundle takes its version from the Info dictionary's first key; one without a
// build id shows a UUID of zeros.
TEST(CrashText, AModuleLineWithItsBundlesVersionAndNoBuildId) {
    void* module = dlopen(PLAIN_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    CLog log("", LogFlags::kKeepCopy);
    log.WriteModuleList();
    // The module has to stay loaded until the list is written. After that the test reads just the
    // log's copy.
    dlclose(module);
    std::string plain;
    for (const std::string& line : Lines(log))
        if (line.find(std::string("\"") + PLAIN_MODULE + "\"") != std::string::npos) plain = line;
    ASSERT_FALSE(plain.empty());
    // "0x<first> - 0x<last> \"Plain\"" padded to 36, " (1.2.3)" padded to 11, the UUID, the path.
    const size_t name = plain.find(" \"Plain\"");
    ASSERT_NE(name, std::string::npos) << plain;
    // The text that was found is 8 characters long, so this starts right behind the name's closing
    // quote: 31 blanks, then the 8 characters of the version.
    EXPECT_EQ(plain.substr(name + 8, 31 + 8), std::string(31, ' ') + " (1.2.3)") << plain;
    EXPECT_NE(plain.find("(1.2.3)" + std::string(7, ' ') + "<00000000-0000-0000-0000-000000000000> \""),
              std::string::npos)
        << plain;
}

// A process of more than 100 threads lists the first 100, numbered out of 100.
TEST(CrashText, AThreadListStopsAtOneHundred) {
    std::mutex lock;
    std::condition_variable changed;
    int waiting = 0;
    bool done = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < 110; ++i)
        threads.emplace_back([&] {
            std::unique_lock<std::mutex> hold(lock);
            ++waiting;
            changed.notify_all();
            // Waiting releases the mutex, which lets the next thread count itself in, and keeps
            // this one alive until the list has been written.
            changed.wait(hold, [&] { return done; });
        });
    {
        std::unique_lock<std::mutex> hold(lock);
        // Without this wait the list could be taken while some threads have yet to start, and
        // might then hold fewer than 100.
        changed.wait(hold, [&] { return waiting == 110; });
    }
    CLog log("", LogFlags::kKeepCopy);
    log.WriteThreadList(0, 6);
    {
        std::lock_guard<std::mutex> hold(lock);
        done = true;
    }
    changed.notify_all();
    // Joined before the first assertion that can leave the test, because destroying a thread that
    // is still joinable ends the process.
    for (std::thread& thread : threads) thread.join();
    std::vector<std::string> titles;
    for (const std::string& line : Lines(log))
        if (line.rfind("Thread ", 0) == 0) titles.push_back(line);
    ASSERT_EQ(100u, titles.size());
    EXPECT_EQ(0u, titles.front().rfind("Thread 1/100 (ID:", 0)) << titles.front();
    EXPECT_EQ(0u, titles.back().rfind("Thread 100/100 (ID:", 0)) << titles.back();
}

TEST(CrashText, WithoutAReportOnlyTheModulesAndTheFooterAreWritten) {
    CLog log("", LogFlags::kKeepCopy);
    log.WriteCrashDump(nullptr, true, nullptr);
    const auto lines = Lines(log);
    // Four lines up to the opening tag, at least one module and the three closing lines.
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[1], "  Modules");
    EXPECT_EQ(lines[3], "<Casebook.DebugModules:>");
    bool program = false;
    // The running test program is itself a loaded module, so its name has to turn up whatever else
    // is loaded.
    for (const std::string& line : lines) program |= line.find("\"CoreRuntime_tests\"") != std::string::npos;
    EXPECT_TRUE(program);
    EXPECT_EQ(lines[lines.size() - 3], "<:Casebook.DebugModules>");
    EXPECT_EQ(lines[lines.size() - 2], std::string(100, '='));
    EXPECT_EQ(lines[lines.size() - 1], std::string(100, '='));
    for (const std::string& line : lines) EXPECT_EQ(line.find("Threads"), std::string::npos);
}

}  // namespace
