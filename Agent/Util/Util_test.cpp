/*
 * Exercises the global guard, the regular expression and digest helpers, and the identity rules.
 * The guard tests share one process-wide state, so each must release what it acquires, or a later
 * Acquire in the same process would block. The identity tests mostly give made-up paths to the
 * pure functions and ask the process-wide getters only for what holds in a test program.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Agent/Util/ConcurrencyGuard.h"
#include "Agent/Util/Identity.h"
#include "Agent/Util/Regex.h"

namespace {

using namespace std::chrono_literals;

// Waits generously for a condition another thread makes true.
template <typename Condition>
bool Eventually(Condition condition) {
    // At most 3000 sleeps of 10 ms, about 30 seconds, so a condition that never comes true fails
    // the test instead of hanging it.
    for (int i = 0; i < 3000 && !condition(); ++i) std::this_thread::sleep_for(10ms);
    // Asked once more, since the condition may have come true during the last sleep.
    return condition();
}

TEST(ConcurrencyGuard, DrainWithoutHolderReturnsAtOnce) {
    // With the count at zero Drain has to set its own flag, as there is no holder whose release
    // would do it.
    Agent::ConcurrencyGuard::Drain();
    EXPECT_EQ(Agent::ConcurrencyGuard::HolderCount(), 0);
}

TEST(ConcurrencyGuard, SecondHolderWaitsAndDrainWaitsForBoth) {
    Agent::ConcurrencyGuard* first = Agent::ConcurrencyGuard::Acquire();
    std::atomic<bool> secondHeld{false}, drained{false};
    std::thread second([&] {
        Agent::ConcurrencyGuard* guard = Agent::ConcurrencyGuard::Acquire();
        secondHeld = true;
        // Keeps the guard a little longer, so that Drain still has a holder to wait for after the
        // first release.
        std::this_thread::sleep_for(20ms);
        guard->Release();
    });
    // A thread is counted before it blocks, so 2 means the second one has entered Acquire. Without
    // this wait the drainer could start while only the first holder is counted.
    ASSERT_TRUE(Eventually([] { return Agent::ConcurrencyGuard::HolderCount() == 2; }));
    std::thread drainer([&] {
        Agent::ConcurrencyGuard::Drain();
        drained = true;
    });
    // Gives both threads time to get through wrongly; checked at once, the flags would be false in
    // any case.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(secondHeld);
    EXPECT_FALSE(drained);
    // Released from another thread than the one that acquired it.
    std::thread([first] { first->Release(); }).join();
    second.join();
    drainer.join();
    EXPECT_TRUE(secondHeld);
    EXPECT_TRUE(drained);
    // Still usable after a drain.
    Agent::ConcurrencyGuard::Acquire()->Release();
}

TEST(Regex, CompileFailureThrows) {
    EXPECT_THROW(Agent::Util::Regex("(unclosed"), Agent::Util::Exception);
    try {
        Agent::Util::Regex bad("[z-a]");
    } catch (const Agent::Util::Exception& e) {
        // The exact message is pinned, so a change of its wording must be made here too.
        EXPECT_STREQ(e.what(), "Agent::Util::Regex - failed to compile regular expression");
    }
    // Always without regard to case.
    EXPECT_TRUE(Agent::Util::Regex("^agent$").Search("AGENT"));
}

TEST(Regex, ExtractMD5) {
    uint8_t out[16] = {};
    ASSERT_TRUE(Agent::Util::ExtractMD5("Authorization: 0123456789abcdefFEDCBA9876543210 tail", out));
    const uint8_t expected[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                  0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
    EXPECT_EQ(std::memcmp(out, expected, 16), 0);
    // The 7 is a marker that shows whether a failed extraction wrote to the output.
    uint8_t untouched[16] = {7};
    EXPECT_FALSE(Agent::Util::ExtractMD5("0123456789abcdef0123456789abcde", untouched));  // 31 digits
    EXPECT_FALSE(Agent::Util::ExtractMD5(nullptr, untouched));
    EXPECT_EQ(untouched[0], 7);
}

TEST(Regex, MatchNumbers) {
    int32_t first = -1, second = -1;
    // The pattern has a single group, so the second output keeps its -1.
    EXPECT_TRUE(Agent::Util::RegexMatchNumbers("patch-(\\d+)\\.pak", "Patch-123.pak", &first, &second));
    EXPECT_EQ(first, 123);
    EXPECT_EQ(second, -1);
    EXPECT_TRUE(Agent::Util::RegexMatchNumbers("(\\d+)-(\\d+)", "from 5-77", &first, &second));
    EXPECT_EQ(first, 5);
    EXPECT_EQ(second, 77);
    // A group that took no part leaves its output alone.
    first = second = -1;
    EXPECT_TRUE(Agent::Util::RegexMatchNumbers("(a)?(\\d+)", "42", &first, &second));
    EXPECT_EQ(first, -1);
    EXPECT_EQ(second, 42);
    // A number past the 32-bit range is no number (it would wrap to another build).
    first = second = -1;
    // In 32 bits 4294980000 would wrap to 12704. The first number, 0, would fit, yet its output
    // must stay -1 as well: one bad number leaves both unwritten.
    EXPECT_FALSE(Agent::Util::RegexMatchNumbers("(\\d+)-(\\d+)", "0-4294980000", &first, &second));
    EXPECT_FALSE(Agent::Util::RegexMatchNumbers("(\\d+)", "2147483648", &first, &second));
    EXPECT_EQ(first, -1);
    EXPECT_EQ(second, -1);
    // The largest 32-bit signed value still counts; one more, as above, does not.
    EXPECT_TRUE(Agent::Util::RegexMatchNumbers("(\\d+)", "2147483647", &first, &second));
    EXPECT_EQ(first, 2147483647);
    EXPECT_FALSE(Agent::Util::RegexMatchNumbers("(\\d+)", "none", &first, &second));
    // A pattern that does not compile gives false here, while constructing a Regex from one
    // throws.
    EXPECT_FALSE(Agent::Util::RegexMatchNumbers("((", "1", &first, &second));
}

// Patterns from downloaded data run under bounds: over one, nothing is found, where the same
// pattern without bounds would go on (and here, after long work, match).
TEST(Regex, DownloadedPatternsSearchWithinBounds) {
    std::vector<std::optional<std::string>> groups;
    EXPECT_TRUE(Agent::Util::MatchDownloadedPattern("^t2-(\\d+)$", "T2-77", &groups));
    // Stops the test before groups[1] is read from a vector that is too short.
    ASSERT_GE(groups.size(), 2u);
    EXPECT_EQ(groups[1], "77");
    EXPECT_FALSE(Agent::Util::MatchDownloadedPattern("((", "x"));  // does not compile

    // In the first row no "b" follows, so the first alternative tries every way to split 18
    // letters into runs, 131072 (2 to the 17th) for the full length alone, before the second can
    // match one "a". That is over the bound of 100000. In the second row 20000 nested repetitions
    // go past the bound of 5000.
    struct Case {
        const char* name;
        std::string pattern;
        std::string text;
    } cases[] = {
        {"backtracking without end", "(a+)+b|a", std::string(18, 'a') + "!"},
        {"nested too deep", "^(a)*b", std::string(20000, 'a') + "b"},
        {"a limit in the pattern cannot raise the bound", "(*LIMIT_MATCH=100000000)(a+)+b|a",
         std::string(18, 'a') + "!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Shows that the pattern does match when unbounded, so the false answer below comes from
        // the bounds.
        EXPECT_TRUE(Agent::Util::Regex(c.pattern.c_str()).Search(c.text));
        EXPECT_FALSE(Agent::Util::MatchDownloadedPattern(c.pattern, c.text, &groups));
    }
}

// Named groups, in both spellings, index Search's groups; a group that did not take part is empty
// there, and a name the pattern lacks has no number.
TEST(Regex, NamedGroups) {
    const Agent::Util::Regex regex("(?P<prefix>\\w+)-(?<build>\\d+)(?P<tail>-x)?\\.pkv$");
    std::vector<std::optional<std::string>> groups;
    ASSERT_TRUE(regex.Search("Data/Base-1234.PKV", &groups));
    const int32_t prefix = regex.GroupNumber("prefix"), build = regex.GroupNumber("build");
    const int32_t tail = regex.GroupNumber("tail");
    // The numbers are asserted before they serve as indexes: a -1 cast to size_t would point far
    // outside the vector.
    ASSERT_EQ(prefix, 1);
    ASSERT_EQ(build, 2);
    ASSERT_EQ(tail, 3);
    // \w does not match a slash, so the unanchored search starts the prefix after "Data/".
    EXPECT_EQ(groups[size_t(prefix)], "Base");
    EXPECT_EQ(groups[size_t(build)], "1234");
    EXPECT_FALSE(groups[size_t(tail)].has_value());
    EXPECT_EQ(regex.GroupNumber("dataset"), -1);
    EXPECT_EQ(regex.GroupNumber(""), -1);
    EXPECT_EQ(regex.GroupNumber(nullptr), -1);
    EXPECT_EQ(Agent::Util::Regex("(\\d+)").GroupNumber("build"), -1);
}

TEST(Regex, FileDigests) {
    // mkdtemp writes the folder's real name over the six X characters, so this string cannot be
    // const.
    std::string folder = (std::filesystem::temp_directory_path() / "agentmd5XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string small = std::string(folder) + "/abc", large = std::string(folder) + "/large";
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is read.
    std::ofstream(small) << "abc";
    std::string content;
    for (int i = 0; i < 10000; ++i) content += char('a' + i % 26);  // several 4096-byte pieces
    std::ofstream(large) << content;

    uint8_t out[16];
    ASSERT_TRUE(Agent::Util::ComputeFileMD5(out, small.c_str()));
    uint8_t expected[16];
    // The digest of "abc" is written out, so the expected value does not come from ComputeFileMD5
    // itself.
    Agent::Util::HexToBytes(expected, "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(std::memcmp(out, expected, 16), 0);
    EXPECT_TRUE(Agent::Util::FileHasMD5(expected, out, small.c_str()));
    EXPECT_FALSE(Agent::Util::FileHasMD5(expected, out, large.c_str()));
    EXPECT_FALSE(Agent::Util::ComputeFileMD5(out, (std::string(folder) + "/missing").c_str()));
    std::filesystem::remove_all(folder);
}

TEST(Regex, ValidFileNames) {
    // Each name holds just one forbidden character, so a character dropped from the list fails its
    // own case.
    for (const char* bad : {"a<b", "a>b", "a|b", "a?b", "a*b", "a\"b", "a;b", "100%"})
        EXPECT_FALSE(Agent::Util::IsValidFileName(bad)) << bad;
    EXPECT_TRUE(Agent::Util::IsValidFileName("Game Data.pak"));
}

TEST(Identity, TypeFromTheBuildFolder) {
    struct Case {
        const char* bundle;
        const char* type;
    };
    // "agent.PTR.77" shows that case is ignored in the match but kept in the type. "Agent.a.b.1"
    // fails because only one channel word is allowed, and a bare "Agent.app" has no folder to
    // judge.
    const Case cases[] = {
        {"/r/Agent.1234/Agent.app", "retail"},
        {"/r/Agent.beta.1234/Agent.app", "beta"},
        {"/r/agent.PTR.77/Agent.app", "PTR"},
        {"/r/Agent.1234a/Agent.app", "debug"},
        {"/r/Agent/Agent.app", "debug"},
        {"/r/Agent.a.b.1/Agent.app", "debug"},
        {"Agent.app", "debug"},
    };
    for (const Case& c : cases) EXPECT_EQ(Agent::AgentTypeOfBundle(c.bundle), c.type) << c.bundle;
}

TEST(Identity, RootFolderIsAboveTheBundleDirectory) {
    EXPECT_EQ(Agent::RootFolderOf("/data/Vexmoor/Agent.1234/"), "/data/Vexmoor/");
    EXPECT_EQ(Agent::RootFolderOf("/Agent.1/"), "/");
    // The test program is no bundle: its own folder stands for the bundle directory.
    EXPECT_EQ(Agent::GetAgentBundleDirectory().back(), '/');
    EXPECT_EQ(Agent::GetAgentRootFolder(), Agent::RootFolderOf(Agent::GetAgentBundleDirectory()));
    EXPECT_FALSE(Agent::GetAgentVersion().IsValid());
    // This is how the invalid version reads as text, with -1 in each of its four parts.
    EXPECT_EQ(Agent::GetAgentVersionText(), "-1.-1.-1.-1");
}

// The bundle an administrator Agent is named must be the one its running program came from.
TEST(Identity, ANamedBundleMustHoldTheRunningImage) {
    struct Case {
        const char* bundle;
        const char* image;
        bool accepted;
    };
    // From the bundle with a trailing slash on, each image is the bundle's own text followed by
    // "/Contents/MacOS/Agent". The comparison of the two would accept it, so only the rules on the
    // bundle's form can refuse these rows.
    const Case cases[] = {
        {"/r/Agent.1/Agent.app", "/r/Agent.1/Agent.app/Contents/MacOS/Agent", true},
        // Its file replaced since the start: the kernel marks the image so.
        {"/r/Agent.1/Agent.app", "/r/Agent.1/Agent.app/Contents/MacOS/Agent (deleted)", true},
        {"/r/Agent.1/Agent.app", "/r/Agent.2/Agent.app/Contents/MacOS/Agent", false},
        {"/r/Agent.1/Agent.app", "/r/Agent.moved", false},
        {"/r/Agent.1/Agent.app", "/r/Agent.1/Agent.app/Contents/MacOS/sub/Agent", false},
        {"/r/Agent.1/Agent.app", "/r/Agent.1/Agent.app/Contents/MacOS/", false},
        {"/r/Agent.1/Agent.app", "/r/Agent.1/Agent.app/Contents/MacOS/ (deleted)", false},
        {"/r/Agent.1/Agent.app/", "/r/Agent.1/Agent.app//Contents/MacOS/Agent", false},
        {"r/Agent.1/Agent.app", "r/Agent.1/Agent.app/Contents/MacOS/Agent", false},
        {"/r/Agent.1/Agent", "/r/Agent.1/Agent/Contents/MacOS/Agent", false},
        {"/r/../r/Agent.app", "/r/../r/Agent.app/Contents/MacOS/Agent", false},
        {"/r/./Agent.app", "/r/./Agent.app/Contents/MacOS/Agent", false},
        {"//r/Agent.app", "//r/Agent.app/Contents/MacOS/Agent", false},
        {"/r/a\nb/Agent.app", "/r/a\nb/Agent.app/Contents/MacOS/Agent", false},
        {"", "/Contents/MacOS/Agent", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Agent::IsBundleOfImage(c.bundle, c.image), c.accepted) << c.bundle << " | " << c.image;
    // A process that is no administrator start takes no named bundle.
    EXPECT_FALSE(Agent::IsAgentBundleArgumentRefused());
}

}  // namespace
