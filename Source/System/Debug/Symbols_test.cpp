/*
 * Checks symbol lookup, the demangler's line protocol and the image list against the live test
 * process, using its own code, its loaded libraries and small shell scripts as demanglers. Lookups
 * go through the process-wide symbol table and demangler setting, so tests that change the
 * demangler put the default back for those after them. The pipe tests feed input with known
 * lengths and capture stderr, because a failed read or write is also reported there. The image
 * test loads a copied library and compares the lists taken before and after.
 */
#include <cxxabi.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "System/Debug/DebugTestSupport.h"
#include "System/Debug/StackCrawl.h"
#include "System/Debug/StackCrawlInternal.h"

namespace CrashTestSymbols {
// Long enough that an address 12 bytes in is still inside it.
__attribute__((noinline)) int KnownFunction(int value) {
    // volatile makes the compiler carry out each load and store, so the loop cannot be reduced to
    // a few bytes of code.
    volatile int total = value;
    for (int i = 0; i < value; ++i) total = total * 31 + i;
    return total;
}
}  // namespace CrashTestSymbols

namespace System_StackCrawl {
namespace {

using Vexmoor::DebugTest::TempFolder;
using Vexmoor::DebugTest::WriteScript;

// The run-time start of the function, so whatever a test adds to it is the offset it expects back.
uint64_t KnownAddress() {
    return uint64_t(reinterpret_cast<uintptr_t>(&CrashTestSymbols::KnownFunction));
}

struct DemanglerCase {
    const char* name;
    const char* program;  // null: the default demangler
    bool fallback;
    const char* expected;
};

// The same address through each way of demangling: the program, the in-process fallback when the
// program is missing, and the table's name when neither is there.
TEST(StackCrawlSymbols, AnAddressInsideAFunctionGivesItsNameAndOffset) {
    // The last row expects the raw table name: 16 and 13 are the lengths of CrashTestSymbols and
    // KnownFunction, and the final i is the int parameter.
    const DemanglerCase cases[] = {
        {"c++filt", nullptr, true, "CrashTestSymbols::KnownFunction(int)"},
        {"in-process", "/nonexistent/c++filt", true, "CrashTestSymbols::KnownFunction(int)"},
        {"none", "/nonexistent/c++filt", false, "_ZN16CrashTestSymbols13KnownFunctionEi"},
    };
    for (const DemanglerCase& c : cases) {
        SetDemangler(c.program, 3000, c.fallback);
        // The stale values tell an output that was written from one left alone: name, offset and
        // file must change, line must not.
        char name[1024] = "stale";
        char file[81] = "stale";
        uint32_t offset = 99;
        int32_t line = 5;
        // The lookup produces the mangled name followed by " + 12", which is split into the name
        // for the demangler and the offset 12.
        SymbolicateAddress(KnownAddress() + 12, name, sizeof name, &offset, file, sizeof file, &line);
        EXPECT_STREQ(name, c.expected) << c.name;
        EXPECT_EQ(offset, 12u) << c.name;
        EXPECT_STREQ(file, "") << c.name;
        EXPECT_EQ(line, 5) << c.name << ": the line is never written";
    }
    // The setting outlives the test, so the default is restored for the lookups that follow.
    SetDemangler(nullptr, 3000, true);
}

// Looks up the exact start of a C++ runtime function, hence the offset 0. Only part of the name is
// compared, so any decoration around it is accepted. The null file and line show that those
// outputs are optional.
TEST(StackCrawlSymbols, SymbolsOfSharedLibrariesComeFromTheirDynamicTables) {
    char name[1024];
    uint32_t offset = 99;
    SymbolicateAddress(uint64_t(reinterpret_cast<uintptr_t>(&abi::__cxa_demangle)), name, sizeof name,
                       &offset, nullptr, 0, nullptr);
    EXPECT_NE(strstr(name, "__cxa_demangle"), nullptr) << name;
    EXPECT_EQ(offset, 0u);
}

TEST(StackCrawlSymbols, AnAddressOutsideEveryImageLeavesTheNameEmptyAndTheOffsetAlone) {
    // An anonymous mapping belongs to no loaded image, so the search finds no segment and
    // SymbolicateAddress returns before it reaches the offset.
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    char name[64] = "stale";
    uint32_t offset = 77;
    SymbolicateAddress(uint64_t(reinterpret_cast<uintptr_t>(page)) + 8, name, sizeof name, &offset, nullptr,
                       0, nullptr);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(offset, 77u);
    char image[1024];
    char segment[17];
    // Starts at a nonzero value, so the 0 expected below proves that the output was cleared and
    // not merely left alone.
    uint64_t start = 1;
    EXPECT_EQ(FindImageForAddress(uint64_t(reinterpret_cast<uintptr_t>(page)), image, segment, &start),
              nullptr);
    EXPECT_STREQ(image, "");
    EXPECT_EQ(start, 0u);
    munmap(page, 4096);
}

TEST(StackCrawlSymbols, LookupsAfterAReleaseBuildTheTableAgain) {
    // With no demangler and no fallback, the names compared below are exactly those in the table.
    SetDemangler("/nonexistent/c++filt", 3000, false);
    char text[256];
    char name[256];
    SymbolicateAddress(KnownAddress(), name, sizeof name, nullptr, nullptr, 0, nullptr);
    // LookupSymbol never loads anything, so this passes only because the call before it read the
    // segment in.
    ASSERT_TRUE(LookupSymbol(KnownAddress() + 3, text, sizeof text));
    EXPECT_STREQ(text, "_ZN16CrashTestSymbols13KnownFunctionEi + 3");
    ReleaseSymbolTable();
    // The same query now fails because the table is gone; the next SymbolicateAddress has to read
    // the file again.
    EXPECT_FALSE(LookupSymbol(KnownAddress() + 3, text, sizeof text));
    SymbolicateAddress(KnownAddress() + 3, name, sizeof name, nullptr, nullptr, 0, nullptr);
    EXPECT_STREQ(name, "_ZN16CrashTestSymbols13KnownFunctionEi");
    SetDemangler(nullptr, 3000, true);
}

TEST(StackCrawlSymbols, ResolveFrameFillsSymbolAndOffsetUnlessFlagBitZero) {
    FrameText text;
    // Filling the record with 'x' leaves no field terminated or zero by chance, so the empty
    // strings below must have been written.
    memset(&text, 'x', sizeof text);
    // Flag 2 leaves bit 0 clear, so the symbol is resolved. The later call with 1 reuses the
    // record and must erase what this one stored.
    ResolveFrame(&text, KnownAddress() + 5, 2);
    EXPECT_STREQ(text.symbol, "CrashTestSymbols::KnownFunction(int)");
    EXPECT_EQ(text.offset, 5u);
    EXPECT_STREQ(text.module, "");
    EXPECT_STREQ(text.file, "");
    ResolveFrame(&text, KnownAddress() + 5, 1);
    EXPECT_STREQ(text.symbol, "");
    EXPECT_EQ(text.offset, 0u);
}

// An empty rest means that no second read is made.
struct ReadLineCase {
    const char* name;
    std::string input;
    size_t size;
    bool result;
    std::string line;
    std::string rest;  // what a second read finds
};

TEST(StackCrawlDemangler, ReadLineCutsLongLinesAndSkipsNulBytes) {
    // A buffer of 8192 holds 8190 characters, the newline and the terminator, so of 10000 letters
    // 1810 are left for the second read. The input with zero bytes is given its length of 6, as a
    // plain literal would stop at the first one. At end of file the line still gets a newline, but
    // the result is false.
    const ReadLineCase cases[] = {
        {"plain", "abc\ndef\n", 8192, true, "abc\n", "def\n"},
        {"nul bytes", std::string("a\0b\0c\n", 6), 8192, true, "abc\n", ""},
        {"long", std::string(10000, 'y') + "\n", 8192, true, std::string(8190, 'y') + "\n",
         std::string(1810, 'y') + "\n"},
        {"end of file", "abc", 8192, false, "abc\n", ""},
    };
    for (const ReadLineCase& c : cases) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // The whole input is written before anything reads. Even the longest, 10001 bytes, fits
        // the default capacity of a Linux pipe, so the write does not block.
        ASSERT_EQ(write(fds[1], c.input.data(), c.input.size()), ssize_t(c.input.size()));
        // With the write end closed, the "end of file" case sees the end of its input and does not
        // wait for more.
        close(fds[1]);
        std::vector<char> buffer(c.size);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ReadLine(fds[0], buffer.data(), c.size), c.result) << c.name;
        const std::string error = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::string(buffer.data()), c.line) << c.name;
        // A message must appear on stderr exactly when the read reports failure.
        EXPECT_EQ(error.empty(), c.result) << c.name << ": " << error;
        if (!c.rest.empty()) {
            ASSERT_TRUE(ReadLine(fds[0], buffer.data(), c.size)) << c.name;
            EXPECT_EQ(std::string(buffer.data()), c.rest) << c.name;
        }
        close(fds[0]);
    }
}

// The write end stays open until the end, so the read sees neither data nor end of file, and only
// the time limit can finish it.
TEST(StackCrawlDemangler, ReadLineWithinGivesUpWhenNothingArrives) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    char buffer[64];
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ReadLineWithin(fds[0], buffer, sizeof buffer, 50));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("unable to read"), std::string::npos);
    close(fds[0]);
    close(fds[1]);
}

TEST(StackCrawlDemangler, WriteLineReportsAShortWrite) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    // Writing to a pipe without a reader raises SIGPIPE, which would end the process by default;
    // ignored, it becomes a failed write that WriteLine can report.
    signal(SIGPIPE, SIG_IGN);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteLine(fds[1], "abc"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "System_StackCrawl::WriteLine: *** unable to write to file descriptor\n");
    EXPECT_TRUE(WriteLine(fds[1], nullptr));  // nothing to write
    close(fds[1]);
}

TEST(StackCrawlDemangler, APseudoTerminalChildAnswersLineByLine) {
    EXPECT_EQ(CreatePseudoTTY("/nonexistent/program"), -1);
    TempFolder folder;
    const std::string script =
        WriteScript(folder.path(), "echo.sh", "while IFS= read -r l; do echo \"got:$l:$1\"; done\n");
    // The null ends the argument list, so the script's $1 is "first", which it echoes back in its
    // answer.
    const int fd = CreatePseudoTTY(script.c_str(), "first", nullptr, "ignored");
    ASSERT_GE(fd, 0);
    char line[256];
    ASSERT_TRUE(WriteLine(fd, "hello\n"));
    ASSERT_TRUE(ReadLineWithin(fd, line, sizeof line, 30000));
    EXPECT_STREQ(line, "got:hello:first\n") << "no echo, no carriage return";
    close(fd);
}

// A reply longer than the buffer is cut; its rest must not be taken as the next reply.
TEST(StackCrawlDemangler, TheRestOfACutReplyIsDropped) {
    TempFolder folder;
    const std::string script =
        WriteScript(folder.path(), "long.sh",
                    "while IFS= read -r l; do\n"
                    "  if [ \"$l\" = long ]; then head -c 10000 /dev/zero | tr '\\0' x; echo;\n"
                    "  else echo \"name:$l\"; fi\n"
                    "done\n");
    SetDemangler(script.c_str(), 30000, false);
    // The script's child lives on past the case: later lookups in this process would be answered
    // by it ("name:...") unless the default demangler comes back, whatever this case's outcome.
    struct DefaultDemanglerAfter {
        ~DefaultDemanglerAfter() { SetDemangler(nullptr, 3000, true); }
    } restore;
    // Held around Demangle just as SymbolicateAddress does. Declared after restore, it is
    // destroyed first, so the mutex is free again when the default demangler is put back.
    SymbolLock lock;
    char out[16384];
    ASSERT_TRUE(Demangle("long", out, sizeof out));
    // Of the 10000 letters sent, 8190 fit the line buffer, and the newline is taken off the
    // result.
    EXPECT_EQ(std::string(out), std::string(8190, 'x'));
    ASSERT_TRUE(Demangle("second", out, sizeof out));
    // Had the 1810 letters left over stayed in the stream, they would have been read here in place
    // of the second answer.
    EXPECT_STREQ(out, "name:second");
}

TEST(StackCrawlDemangler, AHungDemanglerTimesOutAndTheFallbackAnswers) {
    TempFolder folder;
    // Starts normally but never answers, so the first request can only end through the limit of
    // 200 set below.
    const std::string script = WriteScript(folder.path(), "hang.sh", "exec sleep 600\n");
    SetDemangler(script.c_str(), 200, true);
    {
        SymbolLock lock;
        char out[256];
        // Captured only to keep the report of the timeout out of the test's output; its text is
        // not checked.
        testing::internal::CaptureStderr();
        ASSERT_TRUE(Demangle("_ZN16CrashTestSymbols13KnownFunctionEi", out, sizeof out));
        testing::internal::GetCapturedStderr();
        EXPECT_STREQ(out, "CrashTestSymbols::KnownFunction(int)");
        // Not started again: the second name comes from the fallback at once.
        ASSERT_TRUE(Demangle("_Z3fooi", out, sizeof out));
        EXPECT_STREQ(out, "foo(int)");
    }
    SetDemangler(nullptr, 3000, true);
}

// ---- Images ----------------------------------------------------------------

struct Listed {
    std::vector<ImageRecord> images;
};

// Stores a copy of the record, so the lists can be compared after the enumeration has ended.
void Collect(const ImageRecord* image, void* context) {
    static_cast<Listed*>(context)->images.push_back(*image);
}

// Stops at the first image whose path contains "/libm.so", which also matches names with a version
// suffix such as "/libm.so.6".
int FindLibrary(dl_phdr_info* info, size_t, void* data) {
    auto* path = static_cast<std::string*>(data);
    if (info->dlpi_name && strstr(info->dlpi_name, "/libm.so")) {
        *path = info->dlpi_name;
        return 1;
    }
    return 0;
}

// Asks readelf for the note. The result is empty if the tool is absent or the file has no build
// ID, and the caller then skips its comparison.
std::string BuildIdOf(const std::string& path) {
    const std::string command = "readelf -n '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    char line[512];
    std::string id;
    while (fgets(line, sizeof line, pipe)) {
        const char* at = strstr(line, "Build ID: ");
        if (at) {
            // "Build ID: " is ten characters long, so the hex digits start right after it.
            id = at + 10;
            while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        }
    }
    pclose(pipe);
    return id;
}

TEST(StackCrawlImages, EveryLoadedImageIsListedWithItsBuildId) {
    Listed before;
    EnumerateImages(Collect, &before);
    bool program = false, libc = false;
    char self[4096] = {};
    // readlink adds no terminator; the zero-filled array and the byte held back supply one.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    for (const ImageRecord& image : before.images) {
        program = program || std::strcmp(image.path, self) == 0;
        libc = libc || std::strstr(image.path, "/libc.so.6") != nullptr;
    }
    EXPECT_TRUE(program) << "the program itself";
    EXPECT_TRUE(libc) << "the system's libraries";

    std::string library;
    // A library that is already loaded has its own dependencies loaded as well, so opening a copy
    // of it brings in one new image and no more.
    dl_iterate_phdr(FindLibrary, &library);
    ASSERT_FALSE(library.empty());
    TempFolder folder;
    const std::string copy = folder.path() + "/libStandIn.so";
    {
        std::ifstream in(library, std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
    }
    void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    Listed after;
    EnumerateImages(Collect, &after);
    // The copy has its own path and file identity, so the loader treats it as a further image and
    // not as the library already present.
    ASSERT_EQ(after.images.size(), before.images.size() + 1);
    const ImageRecord* found = nullptr;
    for (const ImageRecord& one : after.images)
        if (std::strcmp(one.path, copy.c_str()) == 0) found = &one;
    ASSERT_NE(found, nullptr);
    const ImageRecord& image = *found;
    EXPECT_STREQ(image.path, copy.c_str());
    EXPECT_STREQ(image.moduleName, "");
    EXPECT_NE(image.loadAddress, 0u);
    EXPECT_GT(image.textSize, 0u);
    // The literal is split because a hex escape takes in every hex digit after it, and the E of
    // "ELF" is one.
    EXPECT_EQ(memcmp(reinterpret_cast<const void*>(image.loadAddress),
                     "\x7f"
                     "ELF",
                     4),
              0);
    const std::string id = BuildIdOf(copy);
    // The record holds 16 bytes, or 32 hex digits (8 + 4 + 4 + 16). A longer ID of 40 digits is
    // compared by its first 32, and a shorter or missing one is not compared.
    if (id.size() >= 32) {
        char text[40];
        snprintf(text, sizeof text, "%08x%04x%04x%02x%02x%02x%02x%02x%02x%02x%02x", image.uuid.data1,
                 image.uuid.data2, image.uuid.data3, image.uuid.data4[0], image.uuid.data4[1],
                 image.uuid.data4[2], image.uuid.data4[3], image.uuid.data4[4], image.uuid.data4[5],
                 image.uuid.data4[6], image.uuid.data4[7]);
        EXPECT_EQ(std::string(text), id.substr(0, 32));
    }
    dlclose(handle);
}

}  // namespace
}  // namespace System_StackCrawl
