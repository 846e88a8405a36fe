/*
 * Checks the command table through two kinds of registry: the process-wide one, filled by a static
 * initializer before the tests run, and registries local to a test. Together the tests pin down
 * indices, name lookup, flag counts, the binding of own commands to the shared function table, and
 * the abort of a placeholder. A change to the rows or name lists usually means changing the
 * numbers here as well.
 */
#include "GameStub/GLCommands/GLRegisterCommands.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Nothing fills the process-wide registry in a room's own program: the tests that read it fill
// it here, before any of them runs.
[[maybe_unused]] bool const gRegistered = (GLRegisterGlobalCommands(), true);

TEST(GLRegisterCommands, IndicesNamesAndFlags) {
    GLCommandRegistry const& r = GLCommandRegistry::Global();
    ASSERT_EQ(218u, r.commands.size());
    struct Case {
        char const* name;
        int index;
    } const byName[] = {
        {"GLContextAlloc", 0}, {"glActiveTexture", 38}, {"glTexImage2D", 191},
        {"glViewport", 217},   {"GLVIEWPORT", 217},     {"glgetintegerv", 127},
    };
    // GLVIEWPORT and glgetintegerv are spelled in the wrong case on purpose: lookup by name must
    // ignore it.
    for (Case const& k : byName) {
        GLBaseCommand* c = r.ByName(k.name);
        ASSERT_NE(nullptr, c) << k.name;
        EXPECT_EQ(k.index, c->index) << k.name;
    }
    EXPECT_STREQ("glBindBuffer_", r.ByIndex(44)->name);
    // An unlisted command is gone from the names but keeps its place at index 22.
    EXPECT_EQ(nullptr, r.ByName("glSetFence"));
    EXPECT_STREQ("glSetFence", r.ByIndex(22)->name);
    EXPECT_FALSE(r.ByIndex(22)->listed);
    EXPECT_EQ(208u, r.names.size());

    int sync = 0, blank = 0, notReplayable = 0, listed = 0;
    for (GLBaseCommand* c : r.commands) {
        // Each bool adds 0 or 1, so the sums count the commands that have the flag.
        sync += c->synchronous;
        blank += c->blankLineAfter;
        notReplayable += !c->replayable;
        listed += c->listed;
    }
    EXPECT_EQ(51, sync);
    EXPECT_EQ(9, blank);
    EXPECT_EQ(6, notReplayable);
    EXPECT_EQ(208, listed);
    EXPECT_TRUE(r.ByName("glClear")->blankLineAfter);
    EXPECT_TRUE(r.ByName("glGetString")->synchronous);
    EXPECT_FALSE(r.ByName("glViewport")->synchronous);
    EXPECT_FALSE(r.ByIndex(33)->replayable);  // glBeginRecording, also unlisted
}

TEST(GLRegisterCommands, OwnCommandsPointAtTheOwnTable) {
    // A registry of its own: no context has been made current for it.
    static GLCommandRegistry r;
    // The static registry outlives one run of the test, so a repeated run must not register
    // everything a second time.
    if (r.commands.empty()) RegisterCommands(r);
    int own = 0;
    for (GLBaseCommand* c : r.commands) {
        void* const* cell = *c->ImplementationCell();
        if (GLIsOwnCommand(*c)) {
            ++own;
            EXPECT_GE(cell, GLOwnFunctionTable()) << c->name;
            EXPECT_LT(cell, GLOwnFunctionTable() + kGLOwnCommandCount) << c->name;
        } else {
            EXPECT_EQ(nullptr, cell) << c->name << " waits for a context";
        }
    }
    EXPECT_EQ(42, own);
    // Indices 0 to 37 fill the first 38 cells and 44 takes cell 38, which leaves cell 39 for index
    // 179.
    EXPECT_EQ(GLOwnFunctionTable() + 39, *r.ByName("glShaderSourceARB")->ImplementationCell());
}

TEST(GLRegisterCommands, EveryCommandHasItsOwnTypeAndEveryOwnCellAFunction) {
    GLCommandRegistry const& r = GLCommandRegistry::Global();
    for (GLBaseCommand* c : r.commands) {
        // The cast yields null for anything but a placeholder, so a row without a maker fails here
        // by name.
        EXPECT_EQ(nullptr, dynamic_cast<GLPlaceholderCommand*>(c)) << c->name;
        if (GLIsOwnCommand(*c)) {
            void* const* cell = *c->ImplementationCell();
            ASSERT_NE(nullptr, cell) << c->name;
            EXPECT_NE(nullptr, *cell) << c->name;
        }
    }
}

TEST(GLRegisterCommands, PlaceholderEndsTheProgram) {
    // A separate registry keeps this extra command out of the 218 counted in the global one.
    static GLCommandRegistry r;
    static GLPlaceholderCommand placeholder(r, "glNotBuilt", false);
    // The statement runs in a child process, so the abort does not end the test program.
    EXPECT_DEATH(placeholder.Execute(), "GL command glNotBuilt is not built yet");
}

}  // namespace
