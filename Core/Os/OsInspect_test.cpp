// Stack walks by frame pointers (deep stacks keep both ends, bad frame pointers end the walk),
// demangling, and the stack line's columns.
#include "Core/Os/OsInspect.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Mach/Mach.h"

namespace {

OsWalkResult g_result, g_plain;
OsFrameEntry g_frames[50];
OsWalkSummary g_summary;

__attribute__((noinline)) int Recurse(int depth) {
    if (depth == 0) {
        OsFrameEntry five[5];
        g_plain = OsWalkStack(&g_summary, five, 5, nullptr, 0);
        g_result = OsWalkStack(&g_summary, g_frames, 50, nullptr, kWalkKeepEnds);
        return 0;
    }
    const int below = Recurse(depth - 1);
    asm volatile("" ::: "memory");  // keeps the call from becoming a jump
    return below + 1;
}

TEST(OsWalkStack, ADeepStackKeepsItsFirstThirteenAndLastThirtySevenFrames) {
    // Recurse's own 80 frames sit innermost; the frames of the test framework below them add more.
    Recurse(79);
    EXPECT_EQ(g_result.head, 13u);
    EXPECT_EQ(g_result.tail, 37u);
    EXPECT_GE(g_result.dropped, 30u);
    for (uint32_t i = 0; i < 13; ++i) EXPECT_EQ(g_frames[i].depth, i);
    const uint32_t total = 13 + g_result.dropped + 37;
    for (uint32_t i = 0; i < 37; ++i) EXPECT_EQ(g_frames[13 + i].depth, total - 37 + i);
    // Without the flag the walk stops when the array is full.
    EXPECT_EQ(g_plain.head, 5u);
    EXPECT_EQ(g_plain.dropped, 0u);
}

TEST(OsWalkStack, BadFramePointersEndTheWalkWithoutAFault) {
    // The frame at the end of a readable page, the page above it unreadable.
    const long page = sysconf(_SC_PAGESIZE);
    auto* pages = static_cast<uint8_t*>(
        mmap(nullptr, size_t(page) * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(pages + page, size_t(page), PROT_NONE), 0);
    auto* frame = reinterpret_cast<uint64_t*>(pages + page - 32);
    struct Case {
        const char* what;
        uint64_t saved;
    } const cases[] = {
        {"odd", reinterpret_cast<uint64_t>(&frame[2]) + 1},
        {"descending", reinterpret_cast<uint64_t>(&frame[0]) - 64},
        {"unreadable", reinterpret_cast<uint64_t>(pages + page + 64)},
    };
    for (const Case& c : cases) {
        frame[0] = c.saved;
        frame[1] = 0x1234;
        const OsWalkStart start{0, 0x5678, reinterpret_cast<uint64_t>(&frame[0]),
                                reinterpret_cast<uint64_t>(&frame[0])};
        OsFrameEntry frames[8];
        OsWalkSummary summary{};
        const OsWalkResult result = OsWalkStack(&summary, frames, 8, &start, 0);
        if (std::string(c.what) == "unreadable") {
            // The step to the unreadable frame is taken; the one beyond it fails.
            EXPECT_EQ(result.head, 2u) << c.what;
        } else {
            EXPECT_EQ(result.head, 1u) << c.what;
        }
        EXPECT_EQ(frames[0].instructionPointer, 0x5678u);
    }
    const OsWalkStart nowhere{0, 1, 0x10, 0x10};
    OsFrameEntry frames[4];
    OsWalkSummary summary{};
    EXPECT_EQ(OsWalkStack(&summary, frames, 4, &nowhere, 0).head, 1u);
    EXPECT_EQ(OsWalkStack(&summary, nullptr, 4, &nowhere, 0).head, 0u);
    munmap(pages, size_t(page) * 2);
}

TEST(OsDemangle, OneUnderscoreGoesAndUndecodableNamesAreCopied) {
    struct Case {
        const char* name;
        bool demangled;
        const char* text;
    } const cases[] = {
        {"__ZN1a1bEv", true, "a::b()"},
        {"_ZN1a1bEv", true, "a::b()"},
        {"main", false, "main"},
        {"__not_mangled", false, "_not_mangled"},
        {"", true, ""},
    };
    for (const Case& c : cases) {
        char buffer[64];
        EXPECT_EQ(OsDemangle(c.name, buffer, sizeof buffer), c.demangled) << c.name;
        EXPECT_STREQ(buffer, c.text) << c.name;
    }
    char small[4];
    OsDemangle("_ZN1a1bEv", small, sizeof small);
    EXPECT_STREQ(small, "a::");
}

TEST(OsFormatStackLine, ColumnsOfDepthAddressModuleAndSymbol) {
    struct Case {
        uint64_t address;
        uint32_t depth;
        const char* module;
        const char* symbol;
        uint32_t offset;
        std::string line;
    } const cases[] = {
        {0x1C, 3, "Tharvex II", "Main()", 16,
         "  3 0x0000001C \"Tharvex II\"" + std::string(26, ' ') + " Main() + 16"},
        {0x7FFF12345678, 12, "", "", 0, " 12 0x7FFF12345678" + std::string(36, ' ')},
        {0x1000, 0, "a-very-long-module-identifier-of-40-chars", "f", 0,
         "  0 0x00001000 \"a-very-long-module-identifier-of-40-chars\" f"},
    };
    for (const Case& c : cases) {
        OsAddressInfo info{};
        std::strcpy(info.module, c.module);
        std::strcpy(info.symbol, c.symbol);
        info.offset = c.offset;
        char line[512];
        OsFormatStackLine(line, sizeof line, c.address, c.depth, info);
        EXPECT_EQ(std::string(line), c.line);
    }
}

TEST(OsDescribeAddress, CodeOfTheProgramIsNamed) {
    OsAddressInfo info;
    OsDescribeAddress(reinterpret_cast<uint64_t>(&Recurse) + 4, &info);
    EXPECT_STREQ(info.symbol, "(anonymous namespace)::Recurse(int)");
    EXPECT_EQ(info.offset, 4u);
    EXPECT_STREQ(info.module, "CoreOs_tests");
}

// Versions from a bundle's Info dictionary, by the first key present, else the library's own.
TEST(OsGetModuleVersion, FromTheBundlesKeysInOrderElseTheLibrarysName) {
    std::string pattern = (std::filesystem::temp_directory_path() / "moduleversionXXXXXX").string();
    const std::string root = mkdtemp(pattern.data());
    struct Case {
        const char* what;
        const char* dict;  // null: no bundle
        const char* file;
        const char* version;
    } const cases[] = {
        {"a number", "<key>VexmoorFileVersion</key><integer>66051</integer>", "Game", "1.2.3"},
        {"the first key wins",
         "<key>CFBundleVersion</key><string>9</string>\n<key>VexmoorFileVersion</key>\n\t<string>4.5 "
         "&amp; 6</string>",
         "Game", "4.5 & 6"},
        {"short version string", "<key>CFBundleShortVersionString</key><string>2.0</string>", "Game", "2.0"},
        {"the spelled-out key", "<key>Bundle version</key><string>7</string>", "Game", "7"},
        {"a large number", "<key>CFBundleVersion</key><integer>4294967295</integer>", "Game",
         "65535.255.255"},
        {"no key: the library's own", "<key>CFBundleName</key><string>x</string>", "libgame.so.3.1", "3.1"},
        {"no bundle", nullptr, "libz.so.1.2.13", "1.2.13"},
        {"nothing at all", nullptr, "Game", ""},
        {"a key that is a prefix only", "<key>VexmoorFileVersionX</key><string>1</string>", "Game", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string bundle = root + "/B" + std::to_string(n++) + ".app";
        const std::string folder = bundle + "/Contents/MacOS";
        ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
        if (c.dict) {
            FILE* plist = std::fopen((bundle + "/Contents/Info.plist").c_str(), "w");
            ASSERT_NE(plist, nullptr);
            std::fprintf(plist, "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>%s</dict></plist>\n",
                         c.dict);
            std::fclose(plist);
        }
        char version[32] = "unset";
        OsGetModuleVersion(nullptr, (folder + "/" + c.file).c_str(), version, sizeof version);
        EXPECT_STREQ(c.version, version) << c.what;
    }
    char bundle[256];
    EXPECT_FALSE(
        OsFindBundleForExecutable((root + "/B7.app/Contents/MacOS/Game").c_str(), bundle, sizeof bundle))
        << "no Info.plist: no bundle";
    EXPECT_TRUE(
        OsFindBundleForExecutable((root + "/B0.app/Contents/MacOS/Game").c_str(), bundle, sizeof bundle));
    EXPECT_EQ(root + "/B0.app", bundle);
    EXPECT_FALSE(OsFindBundleForExecutable("/usr/lib/libz.so.1", bundle, sizeof bundle));
    char tiny[4] = "xx";
    OsGetModuleVersion((root + "/B1.app").c_str(), "/elsewhere/Game", tiny, sizeof tiny);
    EXPECT_STREQ("4.5", tiny) << "the bundle given is read; the text is cut to the buffer";
    ASSERT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
}

TEST(OsGetModuleIdentifier, TheBundlesIdentifierElseThePathsLastComponent) {
    std::string pattern = (std::filesystem::temp_directory_path() / "moduleidXXXXXX").string();
    const std::string root = mkdtemp(pattern.data());
    const std::string named = root + "/Named.app", plain = root + "/Plain.app";
    ASSERT_EQ(system(("mkdir -p '" + named + "/Contents/MacOS' '" + plain + "/Contents/MacOS'").c_str()), 0);
    std::ofstream(named + "/Contents/Info.plist")
        << "<plist><dict><key>CFBundleIdentifier</key><string>com.vexmoor.named</string></dict></plist>";
    std::ofstream(plain + "/Contents/Info.plist") << "<plist><dict></dict></plist>";
    struct Case {
        const char* what;
        std::string bundle, path;
        const char* identifier;
    } const cases[] = {
        {"found for the path", "", named + "/Contents/MacOS/Named", "com.vexmoor.named"},
        {"the bundle given", named, "/elsewhere/Other", "com.vexmoor.named"},
        {"a bundle without an identifier", "", plain + "/Contents/MacOS/Plain", "Plain"},
        {"no bundle", "", "/usr/lib/libz.so.1", "libz.so.1"},
        {"a path ending in a slash", "", "/opt/game/", "/opt/game/"},
    };
    for (const Case& c : cases) {
        char identifier[64] = "unset";
        OsGetModuleIdentifier(c.bundle.empty() ? nullptr : c.bundle.c_str(), c.path.c_str(), identifier,
                              sizeof identifier);
        EXPECT_STREQ(c.identifier, identifier) << c.what;
    }
    ASSERT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
}

TEST(OsFormatModuleLine, AddressesIdentifierVersionUuidAndPathInTheirColumns) {
    OsModuleRecord record{};
    record.loadAddress = 0x1000;
    record.textSize = 0x200;
    std::strcpy(record.identifier, "Game");
    std::strcpy(record.version, "1.2");
    std::strcpy(record.path, "/opt/Game");
    for (int i = 0; i < 16; ++i) record.uuid[i] = uint8_t(i);
    char line[1024];
    OsFormatModuleLine(line, sizeof line, record);
    EXPECT_EQ(std::string("0x00001000 - 0x000011FF \"Game\"") + std::string(32, ' ') + " (1.2)" +
                  std::string(8, ' ') + " <00010203-0405-0607-0809-0A0B0C0D0E0F> \"/opt/Game\"",
              line);
    OsModuleReport report{};
    report.loadAddress = record.loadAddress;
    report.textSize = record.textSize;
    std::strcpy(report.identifier, record.identifier);
    std::strcpy(report.version, record.version);
    std::strcpy(report.path, record.path);
    std::memcpy(report.uuid, record.uuid, 16);
    CStringN<1024> text("old");
    ModuleToText(report, text);
    EXPECT_STREQ(line, text.Text()) << "a report record prints as its module line";
    char small[12];
    OsFormatModuleLine(small, sizeof small, record);
    EXPECT_STREQ("0x00001000 ", small) << "cut to the buffer";
}

TEST(OsForEachModule, ImagesInAscendingLoadOrderAndOnlyThoseAsked) {
    std::vector<OsModuleRecord> all;
    OsForEachModule(
        [](void* user, const OsModuleRecord& record) {
            static_cast<std::vector<OsModuleRecord>*>(user)->push_back(record);
        },
        &all, nullptr, 0);
    ASSERT_GE(all.size(), 2u);
    for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].loadAddress, all[i].loadAddress);
    bool libc = false;
    for (const OsModuleRecord& record : all) {
        EXPECT_GT(record.textSize, 0u) << record.path;
        libc |= std::strstr(record.path, "libc.so") != nullptr;
    }
    EXPECT_TRUE(libc);
    std::vector<OsModuleRecord> first;
    const uint32_t zero = 0;
    OsForEachModule(
        [](void* user, const OsModuleRecord& record) {
            static_cast<std::vector<OsModuleRecord>*>(user)->push_back(record);
        },
        &first, &zero, 1);
    ASSERT_EQ(first.size(), 1u) << "the loader's first image is the program";
    char self[256] = "";
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_STREQ(self, first[0].path);
    size_t reports = 0;
    OsEnumerateModules([](const OsModuleReport&, void* user) { ++*static_cast<size_t*>(user); }, &reports);
    EXPECT_EQ(reports, all.size());
    // A walk that finds the storage taken (here: by the walk that calls back) lists the images
    // in the loader's order instead of waiting for it.
    struct Nested {
        size_t count = 0;
        std::string first;
        bool done = false;
    } nested;
    OsForEachModule(
        [](void* user, const OsModuleRecord&) {
            auto& n = *static_cast<Nested*>(user);
            if (n.done) return;
            n.done = true;
            OsForEachModule(
                [](void* inner, const OsModuleRecord& record) {
                    auto& m = *static_cast<Nested*>(inner);
                    if (m.count++ == 0) m.first = record.path;
                },
                user, nullptr, 0);
        },
        &nested, nullptr, 0);
    EXPECT_EQ(nested.count, all.size());
    EXPECT_EQ(nested.first, self);
    uint64_t outputs[3] = {1, 2, 3};
    EXPECT_FALSE(OsQueryStackRange(&outputs[0], &outputs[1], &outputs[2]));
    EXPECT_EQ(outputs[0] + outputs[1] + outputs[2], 6u) << "the outputs are left as they were";
}

// A thread spinning in a function of its own, with frame pointers, until told to stop.
std::atomic<int> g_spinStop{0};
std::atomic<int> g_spinning{0};
__attribute__((noinline)) void SpinInKnownPlace(std::atomic<uint64_t>* counter) {
    g_spinning.fetch_add(1);
    while (g_spinStop.load() == 0) counter->fetch_add(1);
    asm volatile("" ::: "memory");
}

bool InSpinner(uint64_t address) {
    OsAddressInfo info;
    OsDescribeAddress(address, &info);
    return std::strstr(info.symbol, "SpinInKnownPlace") != nullptr;
}

std::atomic<int> g_walked{0};
std::atomic<bool> g_reachedSpinner{false};
void WalkFromTheHandler(int) {
    OsFrameEntry frames[20];
    OsWalkSummary summary{};
    const OsWalkResult result = OsWalkStack(&summary, frames, 20, nullptr, 0);
    bool reached = false;
    for (uint32_t i = 0; i < result.head; ++i) reached |= InSpinner(frames[i].instructionPointer);
    g_reachedSpinner = reached;
    g_walked = 1;
}

TEST(OsWalkStack, AWalkInASignalHandlerContinuesIntoTheInterruptedFunction) {
    struct sigaction action {};
    action.sa_handler = &WalkFromTheHandler;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(0, sigaction(SIGUSR2, &action, &previous));
    g_spinStop = 0;
    g_spinning = 0;
    g_walked = 0;
    std::atomic<uint64_t> counter{0};
    std::atomic<pid_t> worker{0};
    std::thread thread([&] {
        worker = pid_t(Vexmoor::Platform::Mach::CurrentThread());
        SpinInKnownPlace(&counter);
    });
    while (g_spinning.load() == 0 || worker.load() == 0) std::this_thread::yield();
    ASSERT_EQ(0, syscall(SYS_tgkill, getpid(), worker.load(), SIGUSR2));
    while (g_walked.load() == 0) std::this_thread::yield();
    g_spinStop = 1;
    thread.join();
    sigaction(SIGUSR2, &previous, nullptr);
    EXPECT_TRUE(g_reachedSpinner) << "the walk stopped at the signal frame";
}

// Stopped threads: their registers are where they were interrupted, and a capture of all of them
// lets every one go on afterwards.
TEST(OsCaptureAllThreads, FiveThreadsAreReadAndAllGoOnAfter) {
    g_spinStop = 0;
    g_spinning = 0;
    std::atomic<uint64_t> counters[5];
    std::atomic<uint32_t> ids[5];
    std::vector<std::thread> threads;
    for (int i = 0; i < 5; ++i) {
        counters[i] = 0;
        ids[i] = 0;
        threads.emplace_back([&, i] {
            ids[i] = Vexmoor::Platform::Mach::CurrentThread();
            SpinInKnownPlace(&counters[i]);
        });
    }
    while (g_spinning.load() < 5) std::this_thread::yield();
    for (auto& id : ids)
        while (id.load() == 0) std::this_thread::yield();

    ASSERT_TRUE(Vexmoor::Platform::Mach::SuspendThread(ids[0]));
    Vexmoor::Platform::Mach::ThreadState state{};
    ASSERT_TRUE(Vexmoor::Platform::Mach::GetThreadState(ids[0], &state));
    OsRegisterSet registers{};
    ASSERT_TRUE(OsCaptureRegisters(ids[0], &registers));
    Vexmoor::Platform::Mach::ResumeThread(ids[0]);
    EXPECT_EQ(state.rip, registers.instructionPointer);
    EXPECT_EQ(state.rsp, registers.stackPointer);
    EXPECT_EQ(state.rbp, registers.framePointer);
    EXPECT_TRUE(InSpinner(registers.instructionPointer));
    EXPECT_EQ(ids[0].load(), registers.thread);

    static OsThreadCapture captures[64];
    const uint32_t count = OsCaptureAllThreads(captures, 64, 50, 0, 0);
    int found = 0;
    for (uint32_t c = 0; c < count; ++c)
        for (auto& id : ids)
            if (captures[c].summary.thread == id.load()) {
                ++found;
                EXPECT_GT(captures[c].result.head, 0u);
                EXPECT_TRUE(InSpinner(captures[c].frames[0].instructionPointer));
            }
    EXPECT_EQ(5, found);
    uint64_t before[5];
    for (int i = 0; i < 5; ++i) before[i] = counters[i].load();
    for (int i = 0; i < 5; ++i)
        while (counters[i].load() == before[i]) std::this_thread::yield();  // each goes on
    g_spinStop = 1;
    for (std::thread& thread : threads) thread.join();
}

}  // namespace
