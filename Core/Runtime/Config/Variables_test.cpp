// Configuration variables: layered values and their change callbacks, toggles, text parsing, and
// the file of set variables (its order, level marks and line ends; a registry another thread holds).
#include "Core/Runtime/Config/Variables.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "Core/Basics/Path/CPath.h"
#include "Core/Os/OsSystem.h"

namespace {

// Globals, because a change callback is a plain function pointer and cannot capture a test's
// locals.
int g_calls = 0;
int32_t g_lastOld = -100;
void Count(CVariableT<int32_t>*, const int32_t* old) {
    ++g_calls;
    g_lastOld = *old;
}
// Sets through the null layer, so it has an effect only while an active layer is registered.
void SetsItself(CVariableT<int32_t>* variable, const int32_t*) {
    ++g_calls;
    variable->SetValue(variable->Value() + 10, nullptr, 0);
}

// The marker tells a layer without a value from one that holds an empty text.
std::string Formatted(const CVariable& variable, SettingLayer* layer) {
    CString text;
    return variable.FormatValue(text, layer) ? text.Text() : "<none>";
}

std::string TempFolder() {
    // mkdtemp replaces the X characters in place and creates the folder, so it needs a writable
    // string.
    std::string pattern = (std::filesystem::temp_directory_path() / "variables-XXXXXX").string();
    return mkdtemp(pattern.data());
}

std::string Read(const std::string& path) {
    // Binary, so the carriage returns arrive unchanged. A file that cannot be opened reads as an
    // empty text.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(Variables, ANewVariableHoldsItsDefault) {
    CVariableT<int32_t> number("LogLocalityFail", 7);
    CVariableT<CString> text("Where", CString("here"));
    EXPECT_FALSE(number.IsSet());
    EXPECT_TRUE(number.IsInteger());
    EXPECT_FALSE(text.IsInteger());
    EXPECT_EQ(Formatted(number, nullptr), "7");
    EXPECT_EQ(Formatted(text, nullptr), "here");
    SettingLayer layer(5);
    EXPECT_EQ(Formatted(number, &layer), "<none>");
    EXPECT_TRUE(number.Flags() & CVariable::kRegistered);
    EXPECT_EQ(*number.GetEffectiveLayer(), nullptr);
}

TEST(Variables, ValuesGoToTheirLayersAndTheHighestIsInEffect) {
    g_calls = 0;
    CVariableT<int32_t> number("number", 1, 0, &Count);
    number.SetValue(5, nullptr, 0);  // no registered layers: no target
    EXPECT_EQ(number.Value(), 1);
    EXPECT_FALSE(number.IsSet());
    EXPECT_EQ(g_calls, 0);

    SettingLayer low(2), high(8);
    // A layer passed explicitly does not have to be registered.
    number.SetValue(20, &high, 0);
    EXPECT_EQ(number.Value(), 20);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_lastOld, 1);
    number.SetValue(10, &low, 0);  // goes below the high layer's value
    EXPECT_EQ(number.Value(), 20);
    // The value in effect stayed 20, so no change was reported.
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(Formatted(number, &low), "10");
    EXPECT_EQ(*number.GetEffectiveLayer(), &high);

    // Uncovers the 10 stored for the low layer, a change from 20 that is reported.
    number.RemoveLayer(&high);
    EXPECT_EQ(number.Value(), 10);
    EXPECT_EQ(g_calls, 2);
    // Null takes out the remaining layers too, leaving the default 1.
    number.RemoveLayer(nullptr);
    EXPECT_EQ(number.Value(), 1);
    EXPECT_FALSE(number.IsSet());
    EXPECT_EQ(g_calls, 3);

    // A registered, active layer is the target of a null-layer change.
    VariableRegisterLayer(&low);
    number.SetValue(4, nullptr, 0);
    EXPECT_EQ(number.Value(), 4);
    EXPECT_EQ(Formatted(number, &low), "4");
    VariableUnregisterLayer(&low);
}

TEST(Variables, ACallbackThatSetsItsOwnVariableIsNotCalledAgain) {
    g_calls = 0;
    CVariableT<int32_t> number("self", 0, 0, &SetsItself);
    SettingLayer layer(1);
    VariableRegisterLayer(&layer);
    // The value becomes 1 and the callback runs; it sets 1 + 10 through the registered layer. Its
    // own change finds no callback in place, so the count stays at one.
    number.SetValue(1, &layer, 0);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(number.Value(), 11);
    VariableUnregisterLayer(&layer);
}

TEST(Variables, TogglesAndTexts) {
    SettingLayer layer(3);
    CVariableT<int32_t> flip("flip", 0);
    // The flags contain 0x40, kToggleReadsOnly.
    CVariableT<int32_t> readOnly("nobug", 0, 0x4E);
    int32_t out = -1;
    EXPECT_TRUE(flip.Toggle(&out, &layer, 0));
    EXPECT_EQ(out, 1);
    EXPECT_TRUE(flip.Toggle(&out, &layer, 0));
    EXPECT_EQ(out, 0);
    // Nothing is flipped or stored, so the layer holds no value and the answer is false, yet the
    // output still gets the value in effect.
    EXPECT_FALSE(readOnly.Toggle(&out, &layer, 0));
    EXPECT_EQ(out, 0);
    EXPECT_FALSE(readOnly.IsSet());

    struct Case {
        const char* text;
        int32_t value;
    } const cases[] = {{"42", 42}, {" +7 ", 7}, {"", 1}, {"on", 1}, {"12x", 1}};
    // The last three texts are not whole numbers, so they switch the variable on and still answer
    // true.
    for (const Case& c : cases) {
        EXPECT_TRUE(flip.SetFromText(TextRange::Of(c.text), &layer, 0));
        EXPECT_EQ(flip.Value(), c.value) << c.text;
    }
    CVariableT<CString> text("text", CString(""));
    EXPECT_TRUE(text.SetFromText(TextRange::Of("a b"), &layer, 0));
    EXPECT_STREQ(text.Value().Text(), "a b");
    CString got;
    EXPECT_TRUE(text.GetValue(got, &layer));
    // Stores the default as the layer's value; it does not remove the layer's entry.
    text.Reset(&layer);
    EXPECT_STREQ(text.Value().Text(), "");
}

TEST(Variables, TheFileListsSetVariablesByNameWithTheirLevels) {
    SettingLayer layer(1);
    CVariableT<int32_t> b("b", 0);
    CVariableT<CString> a("A", CString("x"), 0, nullptr, 3);
    // 0xFFFF is kHiddenLevel: this variable is set below and yet must give no line.
    CVariableT<int32_t> hidden("hidden", 0, 0, nullptr, 0xFFFF);
    CVariableT<int32_t> skipped("skipped", 0, CVariable::kNotWritten);
    CVariableT<int32_t> unset("unset", 0);
    // The layer is passed explicitly because none is registered; a null layer would store nothing
    // and the variables would stay unset.
    b.SetValue(2, &layer, 0);
    a.SetValue(CString("text"), &layer, 0);
    hidden.SetValue(1, &layer, 0);
    skipped.SetValue(1, &layer, 0);

    const std::string folder = TempFolder();
    // Neither "made" nor "here" exists yet, so the write has to create both.
    const std::string path = folder + "/made/here/ Variables.txt";
    EXPECT_EQ(CVariableWriteAll(CPath(path.c_str()), nullptr, false), 0u);
    // Sorted by name, not by order of creation. "A" shows its level 3, "b" has level 0 and no
    // mark, and the hidden and unset variables are absent.
    EXPECT_EQ(Read(path), "A[3]=text\r\nb=2\r\nskipped=1\r\n");
    EXPECT_EQ(CVariableWriteAll(CPath(path.c_str()), nullptr, true), 0u);
    EXPECT_EQ(Read(path), "A[3]=text\r\nb=2\r\n");
    // No variable holds a value for this layer, so the file ends up empty and the call still
    // succeeds.
    SettingLayer other(2);
    EXPECT_EQ(CVariableWriteAll(CPath(path.c_str()), &other, true), 0u);
    EXPECT_EQ(Read(path), "");
}

TEST(Variables, TheFileWaitsOnlyBrieflyForARegistryAnotherThreadHolds) {
    CVariableT<int32_t> number("held", 0);
    std::mutex m;
    std::condition_variable cv;
    bool locked = false, release = false;
    // The lock has to be held by another thread, because the thread that owns it can take it
    // again.
    std::thread holder([&] {
        CVariableLock();
        {
            std::lock_guard<std::mutex> hold(m);
            locked = true;
        }
        cv.notify_all();
        // Keeps the registry locked until the main thread has seen the timeout. The unlock must
        // come from this same thread.
        std::unique_lock<std::mutex> wait(m);
        cv.wait(wait, [&] { return release; });
        CVariableUnlock();
    });
    {
        std::unique_lock<std::mutex> wait(m);
        cv.wait(wait, [&] { return locked; });
    }
    const std::string path = TempFolder() + "/ Variables.txt";
    EXPECT_EQ(CVariableWriteAll(CPath(path.c_str()), nullptr, false), 0x20010020u);
    {
        std::lock_guard<std::mutex> hold(m);
        release = true;
    }
    cv.notify_all();
    // After the join the registry is surely unlocked, so the second write cannot time out on this
    // thread.
    holder.join();
    EXPECT_EQ(CVariableWriteAll(CPath(path.c_str()), nullptr, false), 0u);
}

TEST(Variables, AFileThatCannotBeMadeAnswersTheFailure) {
    const std::string folder = TempFolder();
    // A regular file stands where the path needs a folder. The temporary stream closes at the end
    // of the statement, so the file exists before the write.
    std::ofstream(folder + "/file") << "x";
    EXPECT_NE(CVariableWriteAll(CPath((folder + "/file/ Variables.txt").c_str()), nullptr, false), 0u);
}

// The file of set variables goes into the user data folder the OS layer names.
TEST(VariablesDeathTest, SetVariablesAreWrittenInTheDataFolder) {
    const std::string home = TempFolder();
    // The statement runs in a child process, so the changed environment does not reach other
    // tests. The child reports through its exit code, and _Exit ends it without running
    // destructors or exit handlers.
    EXPECT_EXIT(
        {
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
            SettingLayer layer(1);
            CVariableT<int32_t> variable("ExistsCache", 0);
            variable.SetValue(1, &layer, 0);
            CPath path;
            OsGetUserDataFolder(path, kUserDataCreate | kUserDataProduct);
            path.Append(TextRange::Of(" Variables.txt"));
            const bool written = CVariableWriteAll(path, nullptr, false) == 0 &&
                                 Read(home + "/data/Vexmoor/ Variables.txt") == "ExistsCache=1\r\n";
            std::_Exit(written ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
