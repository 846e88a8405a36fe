/*
 * Tests four utilities of the Core: the random generator, the raster caches, the stdio file
 * wrapper and the property class records. The permutation table is built in forked children and
 * sent back through a pipe, so that equality across processes is really tested. The property class
 * test relies on two registrations that run during static initialisation, before any test body.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <numeric>

#include "Core/Basics/Util/CStdioFile.h"
#include "Core/Basics/Util/CoreRandom.h"
#include "Core/Basics/Util/PropertyClass.h"
#include "Core/Basics/Util/RasterCaches.h"

namespace {

// Several units register the root class from their static initialisers.
const CPropertyClassRecord* const g_first = CPropertiesBaseObject::RegisterRootClass();
// A second call on purpose: the last test expects the same pointer from both and a registration
// count of 1.
const CPropertyClassRecord* const g_second = CPropertiesBaseObject::RegisterRootClass();

TEST(CoreRandom, OneSeedGivesOneSequenceAndShufflesArePermutations) {
    CoreRandomState a, b, c;
    CoreRandomSeed(&a, 12345);
    CoreRandomSeed(&b, 12345);
    CoreRandomSeed(&c, 12346);
    bool differs = false;
    for (int i = 0; i < 1000; ++i) {
        const uint32_t x = CoreRandomNext(&a);
        ASSERT_EQ(x, CoreRandomNext(&b));
        // Once a difference is found the short circuit stops drawing from c; one differing value
        // is enough.
        differs = differs || x != CoreRandomNext(&c);
    }
    EXPECT_TRUE(differs);
    for (int round = 0; round < 200; ++round) {
        std::array<uint8_t, 8> bytes;
        std::iota(bytes.begin(), bytes.end(), 0);
        CoreRandomShuffle(bytes.data(), bytes.size(), &a);
        // Sorting back to 0 to 7 shows that no value was lost or doubled, whatever order the
        // shuffle gave.
        auto sorted = bytes;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted, (std::array<uint8_t, 8>{0, 1, 2, 3, 4, 5, 6, 7}));
    }
    uint8_t one = 9;
    CoreRandomShuffle(&one, 1, &a);
    EXPECT_EQ(one, 9);
}

// The table is made in a child each time, so two processes are compared.
std::array<uint8_t, 2048> PermutationsOfAChild() {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    const pid_t child = fork();
    if (child == 0) {
        RasterCachesCreate();
        const ssize_t written = write(ends[1], CorePermutations(), 2048);
        // _exit keeps the child from running the exit handlers and flushing the stdio buffers it
        // inherited from the test process.
        _exit(written == 2048 ? 0 : 1);
    }
    // While the parent holds a write end, read would never report the end of the data, and a child
    // that died early would hang the test.
    close(ends[1]);
    std::array<uint8_t, 2048> table{};
    size_t got = 0;
    // A pipe may hand over the 2048 bytes (256 entries of 8) in pieces, so reading goes on until
    // the array is full or read returns 0 or an error.
    for (ssize_t n; got < table.size() && (n = read(ends[0], table.data() + got, table.size() - got)) > 0;)
        got += size_t(n);
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(got, table.size());
    return table;
}

TEST(RasterCaches, ThePermutationTableIsTheSameInEveryProcess) {
    const auto first = PermutationsOfAChild();
    EXPECT_EQ(PermutationsOfAChild(), first);
    bool allIdentity = true;
    for (size_t i = 0; i < 256; ++i) {
        std::array<uint8_t, 8> entry;
        std::copy(first.begin() + long(i * 8), first.begin() + long(i * 8 + 8), entry.begin());
        auto sorted = entry;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted, (std::array<uint8_t, 8>{0, 1, 2, 3, 4, 5, 6, 7})) << i;
        // The sorted check alone would also pass for a shuffle that moves nothing; this catches a
        // table left wholly in order.
        allIdentity = allIdentity && entry == sorted;
    }
    EXPECT_FALSE(allIdentity);
    RasterCachesCreate();
    RasterCachesDestroy();
    EXPECT_EQ(CorePermutations(), nullptr);
    EXPECT_EQ(CoreCircleSpans(), nullptr);
    RasterCachesDestroy();  // again: nothing
}

TEST(CStdioFile, GetSizeLeavesThePositionAndFlushAnswers) {
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    fputs("hello world", file);
    // Position 3 is neither the start nor the end of the 11 characters, so a size query that fails
    // to restore it shows up in ftell.
    fseek(file, 3, SEEK_SET);
    CStdioFile stdioFile(file);
    EXPECT_EQ(stdioFile.GetSize(), 11);
    EXPECT_EQ(ftell(file), 3);
    EXPECT_EQ(stdioFile.Flush(), 0u);
    fclose(file);
    EXPECT_EQ(CStdioFile().GetSize(), int64_t(e_fileInvalidHandle));
}

TEST(PropertyClass, TheRootClassHasOneRecord) {
    EXPECT_EQ(g_first, g_second);
    EXPECT_EQ(CPropertiesBaseObject::RootRegistrations(), 1);
    EXPECT_STREQ(g_first->name, "CPropertiesBaseObject");
    EXPECT_EQ(g_first->value, 0u);
    ASSERT_NE(g_first->node, nullptr);
    EXPECT_EQ(g_first->node->record, g_first);
    CPropertiesBaseObject* made = g_first->factory();
    EXPECT_EQ(made->GetClass(), g_first);
    delete made;
    CPropertyClassRecord record;
    // Of the 100 characters 63 are expected to remain, followed by the terminator.
    PropertyClassRegister(&record, std::string(100, 'n').c_str(), 7, nullptr);
    EXPECT_EQ(std::string(record.name), std::string(63, 'n'));
}

}  // namespace
