// The Core's start-up and shutdown, each run in a child: the order of the shutdown callbacks, a
// second start-up that runs nothing, the processor check, and what the steps leave behind.
#include "Core/Runtime/Start/CoreStart.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "Core/Basics/Memory/Mem.h"
#include "Core/Basics/Util/PropertyClass.h"
#include "Core/Basics/Util/RasterCaches.h"
#include "Packages/Pakvane/Compression/SComp.h"

namespace {

// Filled only in the child process of a death test; the parent's copy stays empty, so the child
// has to print it.
std::string g_order;
void Record(const char* name) {
    g_order += std::string(name) + ";";
}

// The sum is 18, which lacks the 4 that WithSse adds; that one bit decides between a normal start
// and a fatal error.
int32_t NoSse() {
    return 2 | 16;  // MMX and SSE2, but not SSE
}
int32_t WithSse() {
    return 2 | 4 | 16;
}

// Two uses need two releases. The unchanged permutations pointer shows that the second start built
// nothing anew, and g_order must still be empty after the first release. The child prints its
// verdict and the recorded names to stderr, where the pattern expects all 18 in reverse order of
// their Append. The surplus third release comes after the print, so it only has to return for the
// child to reach _exit(0).
TEST(CoreStartDeathTest, TheShutdownCallbacksRunInReverseOrderAtTheLastRelease) {
    EXPECT_EXIT(
        {
            CoreSetCpuFeaturesSource(&WithSse);
            CoreSetShutdownObserver(&Record);
            CoreStaticInit();
            const auto* permutations = CorePermutations();
            CoreStaticInit();  // runs nothing
            bool good = permutations != nullptr && CorePermutations() == permutations && CoreGetErrorLock();
            CRTTIManager::Get();
            CoreStaticRelease(nullptr);
            good = good && g_order.empty() && !CoreIsShuttingDown() && CRTTIManager::Exists();
            CoreStaticRelease(nullptr);
            good = good && CoreIsShuttingDown() && !CRTTIManager::Exists() && CorePermutations() == nullptr &&
                   CoreGetErrorLock() == nullptr;
            fprintf(stderr, "%s|%s\n", good ? "good" : "bad", g_order.c_str());
            CoreStaticRelease(nullptr);  // one too many: nothing
            _exit(0);
        },
        testing::ExitedWithCode(0),
        "good\\|Unregister Variables.txt;FileLayerStop;RasterCachesDestroy;ErrorTableShutdown;LeakReport;"
        "CoreLogsFlush;Release Vexmoor::Memory;MemInterfaces;PrivateNetworks;PowerNotificationsRemove;"
        "RecordStartTick;CrashCallback;step 7;CoreLogsShutdown;step 5;IssueReportAttachments;step "
        "2;ErrorLock;\n");
}

// _exit(0) would be reached only if start-up came back, so exit code 1 together with the error
// text shows that the check ended the process.
TEST(CoreStartDeathTest, AProcessorWithoutSseIsFatal) {
    EXPECT_EXIT(
        {
            CoreSetCpuFeaturesSource(&NoSse);
            CoreStaticInit();
            _exit(0);
        },
        testing::ExitedWithCode(1), "Fatal error 0x20010002");
}

// A failed expectation exits with 2, which keeps it apart from the 1 of a fatal error during
// start-up.
TEST(CoreStartDeathTest, TheStepsLeaveTheirTablesBehind) {
    EXPECT_EXIT(
        {
            CoreSetCpuFeaturesSource(&WithSse);
            CoreStaticInit();
            const CorePrivateNetwork* networks = CorePrivateNetworks();
            bool good = networks[0].network == inet_addr("10.0.0.0") &&
                        networks[0].mask == inet_addr("255.0.0.0") &&
                        networks[1].network == inet_addr("172.16.0.0") &&
                        networks[1].mask == inet_addr("255.240.0.0") &&
                        networks[2].network == inet_addr("192.168.0.0") &&
                        networks[2].mask == inet_addr("255.255.0.0");
            good =
                good && CoreStartTick() > 0 && CoreCircleSpans() != nullptr && CoreLineRasters() != nullptr;
            good = good && MemGetMspaceFootprint(0) > 0 && MemGetMspaceFootprint(4) == 0;
            _exit(good ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

// From the emergency pool, which never shrinks, the streams' memory shows in its counters.
bool Bzip2UsesTheCore() {
    // Runs in a child, so the switch to the emergency pool does not reach other tests.
    CoreSetCpuFeaturesSource(&WithSse);
    CoreStaticInit();
    MemUseEmergencyInterface();
    MemStats before;
    MemGetStats(before);
    std::string text(100000, 'a');
    // Every seventh character becomes a letter that depends on its index: 0 gives 'a', 7 gives
    // 'h', 14 gives 'o'. The text is varied enough to show a wrong byte, yet packs well.
    for (size_t i = 0; i < text.size(); i += 7) text[i] = char('a' + i % 26);
    std::string packed(text.size() + 1000, '\0');
    std::string unpacked(text.size(), '\0');
    // Each length carries the buffer's capacity in and the produced size out; the packed size is
    // then the input length of the decompression.
    uint32_t packedLength = uint32_t(packed.size());
    uint32_t unpackedLength = uint32_t(unpacked.size());
    if (!System_SComp::CompressBZip2(packed.data(), &packedLength, text.data(), uint32_t(text.size()),
                                     nullptr, 0))
        return false;
    if (!System_SComp::DecompressBZip2(unpacked.data(), &unpackedLength, packed.data(), packedLength))
        return false;
    MemStats after;
    MemGetStats(after);
    // The counter must rise by more than 1,048,576, well above the roughly 301,000 bytes of the
    // three strings also made between the two readings.
    return unpacked == text && after.counter[4] > before.counter[4] + (1u << 20);
}

TEST(CoreStartDeathTest, TheArchiveLibrarysBzip2StreamsAllocateThroughTheCore) {
    EXPECT_EXIT(_exit(Bzip2UsesTheCore() ? 0 : 2), testing::ExitedWithCode(0), "");
}

}  // namespace
