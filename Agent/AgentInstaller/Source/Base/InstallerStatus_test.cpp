/*
 * Runs a series of results through the fold, then checks a direct merge, to pin down which parts
 * are replaced and which stay.
 */
#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

#include <gtest/gtest.h>

TEST(InstallerStatus, FoldKeepsTheWorstSeverityTheLatestMessageAndTheFirstRealCode) {
    struct Step {
        InstallerStatus status;
        int32_t severity;
        const char* message;
        int32_t code;
    };
    // Each row holds the status to fold in and the running result expected after it, so the order
    // of the rows matters. The second error replaces the message because equal severity still
    // merges, but code 108 is already set and 111 is dropped.
    const Step steps[] = {
        {InstallerStatus(kSeverityNote, "note"), 1, "note", 100},
        {InstallerStatus(kSeverityError, "first", {108, "a"}), 3, "first", 108},
        {InstallerStatus::Warning("later warning"), 3, "first", 108},  // less severe: ignored
        {InstallerStatus(kSeverityError, "second", {111, "b"}), 3, "second", 108},
        {InstallerStatus::Halt("halted"), 4, "halted", 108},
    };
    InstallerStatus folded;
    for (const Step& s : steps) {
        folded.MergeIfWorse(s.status);
        EXPECT_EQ(folded.Severity(), s.severity) << s.message;
        EXPECT_EQ(folded.Message(), s.message);
        EXPECT_EQ(folded.Code(), s.code);
    }
    // Code and detail travel as a pair: "b" is dropped together with 111.
    EXPECT_EQ(folded.Detail(), "a");
    EXPECT_TRUE(folded.IsFailure());
}

TEST(InstallerStatus, MergeOfACodelessStatusLeavesCodeAndDetail) {
    InstallerStatus s(kSeverityError, "full", {105, "42"});
    s.Merge(InstallerStatus::Warning("w"));
    EXPECT_EQ(s.Code(), 105);
    EXPECT_EQ(s.Detail(), "42");
    EXPECT_EQ(s.Severity(), kSeverityWarning);  // Merge itself is unconditional
    EXPECT_FALSE(s.IsFailure());
}
