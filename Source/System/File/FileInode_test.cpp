/*
 * Checks that GetInodeNumber gives one path one number however it is spelled, and goes on doing so
 * when several threads ask at once. The numbers depend on what was asked earlier in the process,
 * so the tests compare them with each other and not with fixed values.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "System/File/File.h"

namespace Vexmoor::File {
namespace {

TEST(FileInode, SpellingsOfOnePathShareANumber) {
    const std::uint32_t first = GetInodeNumber("/Data/Archive.pkv");
    EXPECT_NE(first, 0u);
    for (const char* same :
         {"/data/archive.pkv", "\\Data\\Archive.pkv", "/Data/./x/../Archive.pkv", "/DATA/archive.PKV/"}) {
        EXPECT_EQ(GetInodeNumber(same), first) << same;
    }
    const std::uint32_t other = GetInodeNumber("/Data/Other.pkv");
    EXPECT_NE(other, first);
    EXPECT_EQ(GetInodeNumber("/Data/Other.pkv"), other);
    EXPECT_EQ(GetInodeNumber(nullptr), 0u);
}

TEST(FileInode, ConcurrentCallersAgree) {
    std::vector<std::uint32_t> numbers(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&numbers, t] {
            for (int i = 0; i < 200; ++i) GetInodeNumber(("/many/" + std::to_string(i)).c_str());
            // Each thread writes its own element, so the vector needs no lock.
            numbers[t] = GetInodeNumber("/many/17");
        });
    }
    for (auto& thread : threads) thread.join();
    for (std::uint32_t n : numbers) EXPECT_EQ(n, numbers[0]);
    EXPECT_EQ(GetInodeNumber("/MANY/17"), numbers[0]);
}

}  // namespace
}  // namespace Vexmoor::File
