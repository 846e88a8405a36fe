/*
 * Checks when VersionedPath answers from its cache and which file it reads otherwise, using
 * version files that are rewritten between calls.
 */
#include "Agent/Products/VersionedPath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Shared/AppFinder/GameAppFinder.h"
#include "Shared/AppFinder/testdata/BuildFolder.h"

namespace {

using Agent::GameAppFinder;

using Agent::Testing::BuildFolder;

TEST(VersionedPathRead, CachedUntilForcedAndFromTheNewestChannelBuild) {
    BuildFolder builds;
    BuildFolder::WriteVersion(builds.Application(), "1.2.3.100");
    builds.Add("Agent.beta.140", "1.2.3.140");
    Agent::VersionedPath path(builds.Application());
    EXPECT_EQ(100, path.GetVersion(false, 0)[3]);
    BuildFolder::WriteVersion(builds.Application(), "1.2.3.101");
    EXPECT_EQ(100, path.GetVersion(false, 0)[3]);  // read once
    EXPECT_EQ(101, path.GetVersion(true, 0)[3]);
    // A valid cache is returned whatever the mask, so the channel reads are forced; unforced, this
    // call would still give 101.
    EXPECT_EQ(140, path.GetVersion(true, GameAppFinder::kBeta)[3]);
    // No build of the channel: the stored application is read.
    EXPECT_EQ(101, path.GetVersion(true, GameAppFinder::kPublicTest)[3]);
    EXPECT_EQ(builds.Application(), path.GetPath());

    // With no path there is nothing to read, and the version stays invalid.
    Agent::VersionedPath empty;
    EXPECT_FALSE(empty.GetVersion(false, GameAppFinder::kRetail).IsValid());
}

}  // namespace
