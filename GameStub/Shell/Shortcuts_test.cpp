/*
 * Matches made-up key events against a small shortcut table, with scan codes translated through a
 * US keyboard mapping. The fixture installs the mapping and clears the table before each test,
 * then undoes both, since they are shared by the whole process.
 */
#include "GameStub/Shell/Shortcuts.h"

#include <gtest/gtest.h>

#include "GameStub/Shell/KeyMapping.h"
#include "GameStub/Shell/Keyboard.h"

namespace {

class ShortcutTest : public testing::Test {
protected:
    void SetUp() override {
        sources_ = Vexmoor::Platform::Carbon::KeyboardSources::FromNames("pc104", "us", "");
        ASSERT_TRUE(sources_);
        // The record refers to the object owned by sources_, which has to stay alive while the
        // record is used.
        record_.sources = sources_.get();
        OsBuildKeyMapping(&mapping_, &record_);
        OsSetKeyMapping(&mapping_);
        TheShortcutTable() = GLShortcutTable{};
    }
    void TearDown() override {
        OsSetKeyMapping(nullptr);
        TheShortcutTable() = GLShortcutTable{};
    }
    std::unique_ptr<Vexmoor::Platform::Carbon::KeyboardSources> sources_;
    OsInputSourceRecord record_;
    OsKeyMappingRecord mapping_{};
};

TEST_F(ShortcutTest, AKeyDownMatchesWhenKeyAndModifiersAgree) {
    ShellKeyEvent commandH;
    commandH.keyCode = 4;  // H
    commandH.modifierFlags = kEventFlagCommand;
    // The count is still 0, so even number 0 is refused.
    EXPECT_FALSE(MatchShortcut(0, commandH));  // empty table

    GLShortcutTable& table = TheShortcutTable();
    // Key 72 is what scan code 4 maps to on this layout. Entry 1 differs from it by one modifier
    // and entry 2 only by its enable bit, so each refusal below has a single cause.
    table.entries[0] = {72, kEventFlagCommand, 1};
    table.entries[1] = {72, kEventFlagCommand | kEventFlagOption, 1};
    table.entries[2] = {72, kEventFlagCommand, 0};
    table.count = 3;
    const struct {
        uint32_t number;
        uint32_t type;
        uint64_t flags;
        bool matches;
    } cases[] = {
        {0, kEventKeyDown, kEventFlagCommand, true},
        {0, kEventKeyDown, kEventFlagCommand | kEventFlagFunction | kEventFlagNumericPad, true},
        {0, kEventKeyUp, kEventFlagCommand, false},
        {0, kEventKeyDown, kEventFlagCommand | kEventFlagShift, false},
        {0, kEventKeyDown, 0, false},
        {1, kEventKeyDown, kEventFlagCommand | kEventFlagOption, true},
        {1, kEventKeyUp, kEventFlagCommand | kEventFlagOption, false},
        {2, kEventKeyDown, kEventFlagCommand, false},  // disabled
        {3, kEventKeyDown, kEventFlagCommand, false},  // beyond the count
        {1000, kEventKeyDown, kEventFlagCommand, false},
    };
    for (const auto& c : cases) {
        // The copy keeps the key code, so only type and flags vary between cases.
        ShellKeyEvent event = commandH;
        event.type = c.type;
        event.modifierFlags = c.flags;
        EXPECT_EQ(MatchShortcut(c.number, event), c.matches) << c.number << " " << c.type << " " << c.flags;
    }
    ShellKeyEvent otherKey = commandH;
    otherKey.keyCode = 5;  // G
    EXPECT_FALSE(MatchShortcut(0, otherKey));
}

}  // namespace
