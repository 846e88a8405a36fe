/*
 * Exercises the keyboard layer on XKB sources compiled from model, layout and variant names; the
 * server watch is not covered. Tests call Use to install sources and fill the cache, then check
 * translation, names, cycling and the reaction to a new layout type. Because the layer's state is
 * process-wide, TearDown has to clear what a test has set.
 */
#include "GameStub/Shell/Keyboard.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "GameStub/Shell/KeyMapping.h"

namespace {

namespace Carbon = Vexmoor::Platform::Carbon;

// The keyboard layer set up on sources compiled from names, as the game's keyboard set-up does.
class KeyboardTest : public testing::Test {
protected:
    // May be called repeatedly in one test: the record stays the same object while its sources are
    // replaced. A failed ASSERT_TRUE leaves only this helper, not the calling test.
    void Use(const char* model, const char* layouts, const char* variants) {
        sources_ = Carbon::KeyboardSources::FromNames(model, layouts, variants);
        ASSERT_TRUE(sources_);
        record_.sources = sources_.get();
        record_.language = sources_->Language(0);
        record_.layoutType = sources_->LayoutType();
        OsSetCurrentInputSource(&record_);
        OsRebuildCharacterCache();
    }
    // The record belongs to the fixture and the mapping to a test body, so the layer must drop its
    // pointers to both before the next test.
    void TearDown() override {
        OsSetCurrentInputSource(nullptr);
        OsClearCharacterCache();
        OsSetKeyMapping(nullptr);
        OsSetInputSourceChangedCallback(nullptr, nullptr);
        OsSetLayoutTracking(false);
        OsSetKeyboardLayoutTypeSource(nullptr);
    }
    // Turns a null result into a visible marker, so that cases without text fit the same table as
    // the others.
    std::string Cached(uint32_t key, uint64_t flags) {
        const std::string* text = OsCachedKeyText(key, flags);
        return text ? *text : "<none>";
    }

    std::unique_ptr<Carbon::KeyboardSources> sources_;
    OsInputSourceRecord record_;
};

TEST_F(KeyboardTest, KeyTextsComeFromTheCacheSlotOfTheModifiers) {
    Use("pc105", "fr", "");
    // Shift is 2 and Option 4, hence 6; Caps Lock is 8 and Command 1, hence 9.
    EXPECT_EQ(OsCacheSlot(kEventFlagShift | kEventFlagOption), 6u);
    EXPECT_EQ(OsCacheSlot(kEventFlagCapsLock | kEventFlagCommand), 9u);
    const struct {
        uint32_t key;
        uint64_t flags;
        const char* text;
    } cases[] = {
        {12, 0, "a"},
        {12, kEventFlagShift, "A"},
        {12, kEventFlagCapsLock, "A"},
        {18, 0, "&"},
        {18, kEventFlagShift, "1"},
        {14, kEventFlagOption, "\xE2\x82\xAC"},               // Option is the level-3 chooser: the euro sign
        {0, kEventFlagShift | kEventFlagOption, "\xCE\xA9"},  // Ω (key Q on AZERTY): slot 6 of key 0
        {12, kEventFlagControl, "\x01"},                      // translated on the spot
        {127, 0, "<none>"},
        {200, kEventFlagShift, "<none>"},
        {56, 0, "<none>"},  // Shift types nothing
    };
    for (const auto& c : cases) EXPECT_EQ(Cached(c.key, c.flags), c.text) << c.key << " " << c.flags;
    // The cached slot is what the cache holds; a flag outside the cached ones bypasses it.
    EXPECT_EQ(OsCachedKeyText(0, kEventFlagShift | kEventFlagOption),
              OsCachedKeyText(0, kEventFlagShift | kEventFlagOption));
    // The three UTF-8 bytes of the euro sign decode to a value that fits one UTF-16 unit, so it
    // comes back whole.
    EXPECT_EQ(OsTranslateKeyToCharacter(&record_, 14, kEventFlagOption), 0x20AC);
    // The five bits 0x400, 0x200, 0x800, 0x1000 and 0x100 add up to 0x1F00.
    EXPECT_EQ(OsModifiersForFlags(kEventFlagCapsLock | kEventFlagShift | kEventFlagOption |
                                  kEventFlagControl | kEventFlagCommand),
              0x1F00u);
}

TEST_F(KeyboardTest, LayoutTypesAndSourceNames) {
    const struct {
        const char* model;
        const char* name;
    } cases[] = {{"pc104", "ANSI"}, {"pc105", "ISO"}, {"jp106", "JIS"}};
    for (const auto& c : cases) {
        Use(c.model, "us", "");
        EXPECT_STREQ(OsKeyboardLayoutTypeName(&record_), c.name);
        // With no type source installed, the type is read from the current sources, which also
        // filled the record.
        EXPECT_EQ(OsKeyboardLayoutType(), record_.layoutType);
    }
    record_.layoutType = 0;
    EXPECT_STREQ(OsKeyboardLayoutTypeName(&record_), "Unknown");
    EXPECT_STREQ(OsKeyboardLayoutTypeName(nullptr), "Unknown");
    // XKB pairs variants with layouts by position, so a lone comma gives both layouts an empty
    // variant.
    Use("pc104", "us,fr", ",");
    EXPECT_EQ(OsInputSourceId(&record_), "us");
    EXPECT_EQ(OsInputSourceId(nullptr), "");
}

TEST_F(KeyboardTest, CyclingSelectsTheNextOrPreviousSource) {
    Use("pc104", "us", "");
    EXPECT_TRUE(OsSelectAdjacentInputSource(false));  // one source: nothing to cycle
    EXPECT_EQ(OsInputSourceId(&record_), "us");

    // Only the third layout gets a variant, which tells the two "us" entries apart by their ids.
    Use("pc104", "us,fr,us", ",,dvorak");
    EXPECT_TRUE(OsSelectAdjacentInputSource(false));
    EXPECT_EQ(OsInputSourceId(&record_), "fr");
    EXPECT_EQ(record_.language, "fr");
    // Cycling changes only the selection and the record's language; the cached text follows once
    // this has run.
    OsInputSourceChanged();
    EXPECT_EQ(Cached(12, 0), "a");
    EXPECT_TRUE(OsSelectAdjacentInputSource(false));
    EXPECT_EQ(OsInputSourceId(&record_), "us(dvorak)");
    // Wraps round: from index 2 of 3, (2 + 1) % 3 is 0. The backward step below goes from 0 to 2
    // again.
    EXPECT_TRUE(OsSelectAdjacentInputSource(false));
    EXPECT_EQ(OsInputSourceId(&record_), "us");
    EXPECT_TRUE(OsSelectAdjacentInputSource(true));
    EXPECT_EQ(OsInputSourceId(&record_), "us(dvorak)");
    OsInputSourceChanged();
    EXPECT_EQ(Cached(12, 0), "'");
}

int g_changes = 0;
// The type source is a plain function pointer and can't capture, so it is steered and counted
// through globals.
int g_typeReads = 0;
uint32_t g_hardwareType = Carbon::kLayoutAnsi;
uint32_t HardwareType() {
    ++g_typeReads;
    return g_hardwareType;
}

TEST_F(KeyboardTest, AChangeOfLayoutTypeRebuildsTheCacheAndTheMapping) {
    Use("pc104", "us", "");
    OsKeyMappingRecord mapping{};
    // Use fills only the cache, so the first mapping is built by hand. Once set, the same record
    // is rebuilt in place by OsInputSourceChanged.
    OsBuildKeyMapping(&mapping, &record_);
    OsSetKeyMapping(&mapping);
    EXPECT_EQ(OsGameKeyForScanCode(10), 226u);
    g_changes = 0;
    g_typeReads = 0;
    g_hardwareType = Carbon::kLayoutAnsi;
    OsSetInputSourceChangedCallback([](void* argument) { ++*static_cast<int*>(argument); }, &g_changes);
    OsSetKeyboardLayoutTypeSource(&HardwareType);
    ShellKeyEvent event;

    OsCheckKeyboardLayoutType(&event);  // tracking off
    EXPECT_EQ(g_typeReads, 0);
    OsSetLayoutTracking(true);
    event.isARepeat = true;
    g_hardwareType = Carbon::kLayoutIso;
    OsCheckKeyboardLayoutType(&event);
    EXPECT_EQ(g_typeReads, 0);  // auto-repeats are never checked
    EXPECT_EQ(g_changes, 0);

    event.isARepeat = false;
    // The type has been ISO since the ignored repeat, so this event causes the first read and the
    // only change.
    OsCheckKeyboardLayoutType(&event);
    EXPECT_EQ(g_typeReads, 1);
    EXPECT_EQ(g_changes, 1);
    EXPECT_EQ(record_.layoutType, Carbon::kLayoutIso);
    EXPECT_EQ(OsGameKeyForScanCode(10), 192u);  // the mapping was rebuilt for the ISO keyboard
    OsCheckKeyboardLayoutType(nullptr);         // unchanged: nothing runs
    EXPECT_EQ(g_changes, 1);
}

}  // namespace
