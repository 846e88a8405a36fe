/*
 * Checks that eight threads racing for the first stamp, and one call after them, all get the same
 * text in the expected shape.
 */
#include "System/Log/LogTimestamp.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(LogTimestamp, OneStampOfDateDashTimeForEveryThread) {
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    // seen already has its final size, so each thread writes an element of its own and no lock is
    // needed.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = Vexmoor::Log::GetLogTimestamp(); });
    for (auto& t : threads) t.join();
    const std::string stamp = Vexmoor::Log::GetLogTimestamp();
    ASSERT_EQ(stamp.size(), 18u);
    for (size_t i = 0; i < stamp.size(); ++i) {
        if (i == 8)
            EXPECT_EQ(stamp[i], '-');
        else
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(stamp[i]))) << stamp;
    }
    for (const std::string& s : seen) EXPECT_EQ(s, stamp);
}

}  // namespace
