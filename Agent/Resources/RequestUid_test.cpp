// Reading the "uid" of a task request.
#include <gtest/gtest.h>

#include "Agent/Log/LogFolder.h"
#include "Agent/Resources/Resource.h"
#include "Agent/Testing/JsonText.h"

namespace {

TEST(BaseRootResourceGetUid, ReadsTheTextMemberAndLogsWhenItIsMissing) {
    AgentTest::ScopedLogFolder logs;
    struct Case {
        const char* request;
        bool found;
        const char* uid;
    };
    const Case cases[] = {
        {R"({"uid": "game_uid", "other": 1})", true, "game_uid"},
        {R"({"uid": ""})", true, ""},
        {R"({"uid": 7})", false, "kept"},  // a number is no uid
        {R"({})", false, "kept"},
    };
    for (const Case& c : cases) {
        std::string uid = "kept";
        fflush(stdout);
        ::testing::internal::CaptureStdout();
        const bool found = Agent::BaseRootResource::GetUid(AgentTest::ParseObject(c.request), &uid);
        fflush(stdout);
        const std::string output = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(found, c.found) << c.request;
        EXPECT_EQ(uid, c.uid) << c.request;
        EXPECT_EQ(output.find("failed to find unique identifier") != std::string::npos, !c.found)
            << c.request;
    }
}

}  // namespace
