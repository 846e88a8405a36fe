/*
 * Checks how the time stamp is placed in a log name, how short buffers cut it, and that the Agent
 * client's path is made once.
 */
#include "Launcher/Core/LogPaths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "System/Log/LogTimestamp.h"

namespace {

// Read once for all expectations, which hold only because the stamp stays the same for the whole
// process.
const std::string kStamp = Vexmoor::Log::GetLogTimestamp();

TEST(LogNames, TheTimeStampGoesBeforeTheExtension) {
    struct Case {
        const char* name;
        size_t size;
        std::string expected;
    } cases[] = {
        {"agentclient.log", 1024, "agentclient-" + kStamp + ".log"},
        {"a.b.txt", 1024, "a.b-" + kStamp + ".txt"},
        {"noextension", 1024, "noextension-" + kStamp},
        {"agentclient.log", 8, "agentcl"},  // bounded and ended
        {"agentclient.log", 14, "agentclient-2"},
        {"", 1024, "-" + kStamp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[1024];
        // The filler makes a missing end mark show up as trailing "z" characters.
        std::memset(buffer, 'z', sizeof buffer);
        Kestrin::MakeTimestampedLogName(c.name, buffer, c.size);
        EXPECT_EQ(std::string(buffer), c.expected.substr(0, c.size - 1));
    }
    char one[1] = {'z'};
    Kestrin::MakeTimestampedLogName("x.log", one, 1);
    EXPECT_EQ(one[0], '\0');
}

TEST(LogNames, TheAgentClientLogIsMadeOnce) {
    const char* path = Kestrin::GetAgentClientLogPath();
    EXPECT_EQ(std::string(path), "Logs/agentclient-" + kStamp + ".log");
    // Compares the pointers, not the text: the second call must return the same storage.
    EXPECT_EQ(Kestrin::GetAgentClientLogPath(), path);
}

}  // namespace
