/*
 * Checks the preference registry from the outside: setters and getters are called, Flush() is
 * forced, and the resulting files are compared byte for byte with the expected text. The escape
 * tests call the encoder and decoder directly, while the others run on a fixture that points the
 * process-wide registry at a temporary folder. Since the cache outlives a call, the order of steps
 * matters: a file written by hand is seen only if the registry has not read it since the last
 * flush, and a getter proves something about the disk only after a flush has emptied the cache.
 */
#include "System/Prefs/Registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "System/File/FileError.h"

namespace fs = std::filesystem;
using namespace Vexmoor::Registry;

namespace {

// Gives an empty string for a file that cannot be opened, so a missing file shows up as a text
// mismatch rather than as an error.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces any earlier content. The temporary stream closes at the end of its statement, so the
// text is complete on disk before the next registry call.
void WriteAll(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Gives every test its own folder tree, because the folder setting and the cache are shared by the
// whole process.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing X characters in place, so the string must be writable and
        // root_ may take it only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "registry-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        user_ = root_ / "prefs";
        shared_ = root_ / "shared";
        // Only the user folder is made here. The shared one stays absent, so a test can observe
        // the flush creating it or put a plain file in its place.
        fs::create_directories(user_);
        SetFolders(user_.string(), shared_.string());
    }
    // The flush has to come while the test folders are still set; after the reset it would work on
    // the system's preference folders. Removing the tree comes last, since the flush may still
    // write into it.
    void TearDown() override {
        Flush();  // leaves no cache behind for the next test
        SetFolders("", "");
        fs::remove_all(root_);
    }
    // Covers the current user's root only; files of the other two roots sit in "Vexmoor" and
    // "Orvalis" below shared_ and are spelled out where needed.
    fs::path UserFile(const std::string& component) const {
        return user_ / ("com.vexmoor." + component + ".prefs");
    }

    fs::path root_, user_, shared_;
};

// A pair that must hold both ways: bytes encode to line, and line decodes back to bytes.
struct EscapeCase {
    std::string bytes;
    std::string line;
};

TEST(RegistryEscape, EncodesAndDecodesTheEscapedForm) {
    // Some literals are split because a hexadecimal escape swallows every hex digit after it:
    // "\x01A" would be a single escape. The case with a zero byte passes its length, as
    // construction from a bare literal would stop at the NUL. In "ab\tc" the tab opens a section,
    // and the final 'c' closes it because a plain last byte does so, giving "ab%09%c".
    const EscapeCase cases[] = {
        {"50%", "50%%"},
        {std::string("\x00\xFF", 2), "%00FF%"},
        {"a\nb", "a%0A%b"},
        {"ab\tc", "ab%09%c"},
        {"\x01\x02"
         "A",
         "%0102%A"},
        // A lone printable byte between binary bytes stays inside the section.
        {"\x01"
         "A\x02",
         "%014102%"},
        // Two printable bytes after binary bytes close the section.
        {"\x01"
         "AB",
         "%01%AB"},
        // '%' inside a section is written in hexadecimal.
        {"\x01%", "%0125%"},
        {"\x01"
         "a%",
         "%016125%"},
        {"plain text ~\x7F", "plain text ~\x7F"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(EncodeValue(c.bytes.data(), c.bytes.size()), c.line);
        EXPECT_EQ(DecodeValue(c.line), c.bytes);
    }
}

TEST(RegistryEscape, DecoderAcceptsLowerCaseAndOddInput) {
    EXPECT_EQ(DecodeValue("%0aff%"), std::string("\x0a\xff", 2));
    EXPECT_EQ(DecodeValue("%zz%"), std::string("\x00", 1));  // non-digits count as 0
    EXPECT_EQ(DecodeValue("x%41"), "xA");                    // section still open at the end
    // A section without digits stands for the percent sign itself, the same rule that turns "%%"
    // into "%"; here the line ends before a closing sign.
    EXPECT_EQ(DecodeValue("%"), "%");
}

// The full key carries the whole key path, but the file depends on the first component alone, so
// "A\B" and "A" lead to the same file.
TEST_F(RegistryTest, BuildsFullKeysAndSharedFilePaths) {
    char key[1024], path[1024];
    BuildPaths("A\\B", "v", RootCurrentUser, key, path);
    EXPECT_STREQ(key, "Current User\\A\\B\\v");
    EXPECT_EQ(std::string(path), UserFile("A").string());
    BuildPaths("A", "v", RootCurrentUser, key, path);
    EXPECT_EQ(std::string(path), UserFile("A").string());
    BuildPaths("Game\\Install", "Path", RootLocalMachine, key, path);
    EXPECT_STREQ(key, "Local Machine\\Game\\Install\\Path");
    EXPECT_EQ(std::string(path), (shared_ / "Vexmoor/com.vexmoor.Game.prefs").string());
    // The service flag wins over the machine flag.
    BuildPaths("S", "v", RootService | RootLocalMachine, key, path);
    EXPECT_STREQ(key, "Orvalis\\S\\v");
    EXPECT_EQ(std::string(path), (shared_ / "Orvalis/com.vexmoor.S.prefs").string());
}

// Uses bare numbers on purpose, since stored data holds them and a renumbered enum must fail here.
// 6 is 2 and 4 together and goes to the service root; 8 sets neither tested bit and falls back to
// the current user.
TEST_F(RegistryTest, FlagValuesOfScriptsReachTheirRoots) {
    // Scripts and uninstall records pass 1, 2 and 4.
    const struct {
        uint32_t flags;
        const char* key;
        fs::path file;
    } cases[] = {
        {1, "Current User\\R\\v", user_ / "com.vexmoor.R.prefs"},
        {2, "Orvalis\\R\\v", shared_ / "Orvalis/com.vexmoor.R.prefs"},
        {4, "Local Machine\\R\\v", shared_ / "Vexmoor/com.vexmoor.R.prefs"},
        {6, "Orvalis\\R\\v", shared_ / "Orvalis/com.vexmoor.R.prefs"},
        {8, "Current User\\R\\v", user_ / "com.vexmoor.R.prefs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        char key[1024], path[1024];
        ASSERT_TRUE(BuildPaths("R", "v", c.flags, key, path));
        EXPECT_STREQ(key, c.key);
        EXPECT_EQ(std::string(path), c.file.string());
    }
    ASSERT_TRUE(SetInt("R", "v", 4, 7));
    Flush();
    // The root is also part of the record's header line, not just of the file's location.
    EXPECT_NE(ReadAll(shared_ / "Vexmoor/com.vexmoor.R.prefs").find("#Local Machine\\R\\v\n7\n"),
              std::string::npos);
}

TEST_F(RegistryTest, KeyPathsNamingNoFileOfTheFolderAreRefused) {
    // The length of 5 counts A, NUL, B, the backslash and C; without it the string would end after
    // the A.
    const std::string withNul("A\0B\\C", 5);
    for (const std::string& keyPath :
         {std::string("../../etc"), std::string("a/b"), std::string(".."), std::string("..\\x"), withNul}) {
        SCOPED_TRACE(keyPath);
        EXPECT_FALSE(IsStorableKeyPath(keyPath));
    }
    // The path with a NUL is left out here: passed as a C string it would end at that byte and
    // become the ordinary key "A".
    for (const char* keyPath : {"../../etc", "a/b\\c", "..", "..\\x"}) {
        SCOPED_TRACE(keyPath);
        char key[1024], path[1024];
        EXPECT_FALSE(BuildPaths(keyPath, "v", RootCurrentUser, key, path));
        EXPECT_FALSE(SetInt(keyPath, "v", RootCurrentUser, 1));
        EXPECT_FALSE(SetString(keyPath, "v", RootCurrentUser, "x"));
        EXPECT_FALSE(DeleteValue(keyPath, "v", RootCurrentUser));
        int32_t unused = 0;
        EXPECT_FALSE(GetInt(keyPath, "v", RootCurrentUser, &unused));
    }
    // Dots elsewhere, and a slash past the first component, stay ordinary names.
    EXPECT_TRUE(IsStorableKeyPath("A..B\\x/y"));
    EXPECT_TRUE(IsStorableKeyPath("A\\..\\B"));

    // A file whose record names a refused component keeps it out of the flush.
    WriteAll(UserFile("F"), "#Current User\\../../escape\\v\n3\n#Current User\\F\\w\n4\n");
    int32_t value = 0;
    // This lookup reads the file, which brings the record with the refused component to the
    // registry before the flush.
    ASSERT_TRUE(GetInt("F", "w", RootCurrentUser, &value));
    ASSERT_TRUE(SetInt("F", "x", RootCurrentUser, 5));
    Flush();
    EXPECT_FALSE(fs::exists(root_ / "escape.prefs"));
    EXPECT_FALSE(fs::exists(user_ / "com.vexmoor.../../escape.prefs"));
    // The cache is empty after the flush, so this answer comes from the file: the bad record did
    // not stop its neighbours from being written.
    ASSERT_TRUE(GetInt("F", "x", RootCurrentUser, &value));
    EXPECT_EQ(value, 5);
}

// Values are set out of order to show that the file is sorted by full key: Lines, Mode, Sub\Blob,
// Text. A record is a header line, whose first character gives the type ('$' string, '#' integer,
// '@' binary), followed by a value line.
TEST_F(RegistryTest, FlushWritesTypedRecordsInKeyOrder) {
    ASSERT_TRUE(SetString("Launcher", "Text", RootCurrentUser, "50%"));
    ASSERT_TRUE(SetInt("Launcher", "Mode", RootCurrentUser, 3));
    const uint8_t bytes[] = {0x00, 0xFF};
    ASSERT_TRUE(SetBinary("Launcher\\Sub", "Blob", RootCurrentUser, bytes, sizeof bytes));
    ASSERT_TRUE(SetString("Launcher", "Lines", RootCurrentUser, "a\nb"));
    Flush();
    EXPECT_EQ(ReadAll(UserFile("Launcher")),
              "$Current User\\Launcher\\Lines\na%0A%b\n"
              "#Current User\\Launcher\\Mode\n3\n"
              "@Current User\\Launcher\\Sub\\Blob\n%00FF%\n"
              "$Current User\\Launcher\\Text\n50%%\n");

    // The flush emptied the cache, so the getters below decode what was just written and complete
    // the round trip.
    char text[32];
    ASSERT_TRUE(GetString("Launcher", "Text", RootCurrentUser, text, sizeof text));
    EXPECT_STREQ(text, "50%");
    ASSERT_TRUE(GetString("Launcher", "Lines", RootCurrentUser, text, sizeof text));
    EXPECT_STREQ(text, "a\nb");
    int32_t mode = 0;
    ASSERT_TRUE(GetInt("Launcher", "Mode", RootCurrentUser, &mode));
    EXPECT_EQ(mode, 3);
    uint8_t out[8] = {};
    size_t length = 0;
    ASSERT_TRUE(GetBinary("Launcher\\Sub", "Blob", RootCurrentUser, out, sizeof out, &length));
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 0xFF);
}

TEST_F(RegistryTest, ReadsAHandWrittenFile) {
    WriteAll(UserFile("Game"),
             "#Current User\\Game\\Count\n-42\n"
             "$Current User\\Game\\Name\nx%0a%y\n"
             "@Current User\\Game\\Raw\n%0102%A\n"
             "?Current User\\Game\\Odd\n"
             "$Current User\\Game\\After\nok\n");
    int32_t count = 0;
    EXPECT_TRUE(GetInt("Game", "count", RootCurrentUser, &count));  // keys ignore letter case
    EXPECT_EQ(count, -42);
    char text[16];
    ASSERT_TRUE(GetString("GAME", "Name", RootCurrentUser, text, sizeof text));
    EXPECT_STREQ(text, "x\ny");
    // An unknown record letter leaves its entry empty and reading goes on.
    EXPECT_FALSE(GetString("Game", "Odd", RootCurrentUser, text, sizeof text));
    // The unknown record above has no value line of its own. If the reader took the next line as
    // its value, this record's header would be lost.
    ASSERT_TRUE(GetString("Game", "After", RootCurrentUser, text, sizeof text));
    EXPECT_STREQ(text, "ok");
    size_t length = 0;
    ASSERT_TRUE(GetBinary("Game", "Raw", RootCurrentUser, nullptr, 0, &length));
    // "%0102%A" decodes to the bytes 01, 02 and 'A'; with no buffer the full length is reported.
    EXPECT_EQ(length, 3u);
}

// The second header differs from the first only in letter case, so it names the same value and
// loses. Its value line must still be consumed with it, or "second" would be taken for a header
// and the records after it would fall out of step.
TEST_F(RegistryTest, DuplicateRecordsKeepTheFirstAndStayPaired) {
    WriteAll(UserFile("Dup"),
             "$Current User\\Dup\\v\nfirst\n"
             "$current user\\dup\\V\nsecond\n"
             "#Current User\\Dup\\n\n7\n");
    char text[16];
    ASSERT_TRUE(GetString("Dup", "v", RootCurrentUser, text, sizeof text));
    EXPECT_STREQ(text, "first");
    int32_t n = 0;
    ASSERT_TRUE(GetInt("Dup", "n", RootCurrentUser, &n));
    EXPECT_EQ(n, 7);
}

// A key a flush could not write back as it was read (a NUL byte, a length past the header limit)
// is refused with its line; it neither shadows a record of the file nor loses one over two flushes.
TEST_F(RegistryTest, KeysThatCannotBeWrittenBackAreRefusedWithTheirLine) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string file;
        std::string kept;  // what every flush leaves
        int line;          // of the refused header
    };
    const std::string longKey = "Current User\\K\\" + std::string(16400, 'k');
    const Case cases[] = {
        {"NUL key before the real one", "$Current User\\K\\v\0x\nshadow\n$Current User\\K\\v\nreal\n"s,
         "$Current User\\K\\v\nreal\n", 1},
        {"NUL key after the real one", "$Current User\\K\\v\nreal\n#Current User\\K\\v\0\n5\n"s,
         "$Current User\\K\\v\nreal\n", 3},
        {"short NUL key beside a valid one", "$C\\K\\\n\n$C\\K\0\\"s, "$C\\K\\\n\n", 3},
        {"over-long key", "$" + longKey + "\nlong\n$Current User\\K\\v\nreal\n",
         "$Current User\\K\\v\nreal\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(UserFile("K"), c.file);
        // Drops the error left by the previous case, so that the one examined below belongs to
        // this file.
        Vexmoor::File::SetErrorChain(nullptr);
        Vexmoor::File::EnableErrorInfo(true);
        int32_t unused = 0;
        GetInt("K", "none", RootCurrentUser, &unused);  // reads the file
        const Vexmoor::File::ErrorInfo* error = Vexmoor::File::GetErrorChain();
        ASSERT_NE(nullptr, error);
        EXPECT_NE(nullptr, strstr(error->message, ("line " + std::to_string(c.line)).c_str()))
            << error->message;
        EXPECT_NE(nullptr, strstr(error->message, UserFile("K").c_str())) << error->message;
        Flush();
        EXPECT_EQ(c.kept, ReadAll(UserFile("K")));
        // Reads the rewritten file and flushes again, to show that the result is stable and no
        // record gets lost on the second pass.
        GetInt("K", "none", RootCurrentUser, &unused);
        Flush();
        EXPECT_EQ(c.kept, ReadAll(UserFile("K")));
    }
    Vexmoor::File::SetErrorChain(nullptr);
}

// A type mismatch answers false and leaves the output untouched, hence the 99 that must survive.
TEST_F(RegistryTest, GettersCheckTypeAndBounds) {
    SetString("K", "s", RootCurrentUser, "hello world");
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    SetBinary("K", "b", RootCurrentUser, bytes, sizeof bytes);
    int32_t i = 99;
    EXPECT_FALSE(GetInt("K", "s", RootCurrentUser, &i));
    EXPECT_EQ(i, 99);
    EXPECT_FALSE(GetString("K", "b", RootCurrentUser, nullptr, 0));
    EXPECT_FALSE(GetInt("K", "missing", RootCurrentUser, &i));

    // Six bytes hold five characters and the terminator, so "hello world" is cut to "hello" and
    // the call still succeeds.
    char small[6];
    ASSERT_TRUE(GetString("K", "s", RootCurrentUser, small, sizeof small));
    EXPECT_STREQ(small, "hello");
    uint8_t two[2] = {};
    size_t length = 0;
    ASSERT_TRUE(GetBinary("K", "b", RootCurrentUser, two, sizeof two, &length));
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(two[1], 2);
    ASSERT_TRUE(GetBinary("K", "b", RootCurrentUser, nullptr, 0, &length));
    EXPECT_EQ(length, 5u);
}

// Null counts as empty for names, and a null text is refused as well.
TEST_F(RegistryTest, EmptyOrNullNamesAreRefused) {
    int32_t i;
    EXPECT_FALSE(SetInt("", "v", RootCurrentUser, 1));
    EXPECT_FALSE(SetInt("K", "", RootCurrentUser, 1));
    EXPECT_FALSE(SetInt(nullptr, "v", RootCurrentUser, 1));
    EXPECT_FALSE(GetInt("K", nullptr, RootCurrentUser, &i));
    EXPECT_FALSE(SetString("K", "v", RootCurrentUser, nullptr));
    EXPECT_FALSE(DeleteKey("", RootCurrentUser));
}

// Sorting goes by the full key text, so "A\z" follows "A\B\x" and "A\C\y" although its key is
// their parent.
TEST_F(RegistryTest, KeysSharingTheFirstComponentShareAFile) {
    SetInt("A\\B", "x", RootCurrentUser, 1);
    SetInt("A\\C", "y", RootCurrentUser, 2);
    SetInt("A", "z", RootCurrentUser, 3);
    SetInt("Other", "w", RootLocalMachine, 4);
    Flush();
    EXPECT_EQ(ReadAll(UserFile("A")),
              "#Current User\\A\\B\\x\n1\n#Current User\\A\\C\\y\n2\n#Current User\\A\\z\n3\n");
    EXPECT_EQ(ReadAll(shared_ / "Vexmoor/com.vexmoor.Other.prefs"), "#Local Machine\\Other\\w\n4\n");
    struct stat st;
    // SetUp did not make this folder; the flush created it, and its mode is what counts here.
    ASSERT_EQ(stat((shared_ / "Vexmoor").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);  // never world-writable
}

// Value "a" is never touched by the test, yet it must survive: setting one value of a file may not
// drop the records already there.
TEST_F(RegistryTest, SettingKeepsTheFilesOtherValues) {
    WriteAll(UserFile("P"), "#Current User\\P\\a\n1\n#Current User\\P\\b\n2\n");
    SetInt("P", "b", RootCurrentUser, 20);
    Flush();
    EXPECT_EQ(ReadAll(UserFile("P")), "#Current User\\P\\a\n1\n#Current User\\P\\b\n20\n");
}

TEST_F(RegistryTest, DeletingEveryValueOfAReadFileRemovesIt) {
    WriteAll(UserFile("D"), "#Current User\\D\\a\n1\n#Current User\\D\\Sub\\b\n2\n");
    int32_t v;
    // Deleting works on cached values only, so the file must be read first or both deletions would
    // do nothing.
    ASSERT_TRUE(GetInt("D", "a", RootCurrentUser, &v));
    EXPECT_TRUE(DeleteValue("D", "a", RootCurrentUser));
    EXPECT_TRUE(DeleteKey("d\\sub", RootCurrentUser));  // letters compared without case
    // The file still holds this value on disk; an emptied entry must hide it until the flush.
    EXPECT_FALSE(GetInt("D\\Sub", "b", RootCurrentUser, &v));
    Flush();
    EXPECT_FALSE(fs::exists(UserFile("D")));
}

// The counterpart of the test above: true here does not mean that something was removed. With
// nothing cached, the flush leaves the file alone.
TEST_F(RegistryTest, DeletingInAnUnreadFileChangesNothing) {
    const std::string text = "#Current User\\U\\a\n1\n";
    WriteAll(UserFile("U"), text);
    EXPECT_TRUE(DeleteValue("U", "a", RootCurrentUser));
    EXPECT_TRUE(DeleteKey("U", RootCurrentUser));
    Flush();
    EXPECT_EQ(ReadAll(UserFile("U")), text);
}

// "A\B" is a textual prefix of "A\BC", so matching sub-keys has to respect the separator and not
// just compare leading characters.
TEST_F(RegistryTest, DeleteKeyLeavesSiblingKeys) {
    SetInt("A\\B", "x", RootCurrentUser, 1);
    SetInt("A\\BC", "y", RootCurrentUser, 2);
    DeleteKey("A\\B", RootCurrentUser);
    Flush();
    EXPECT_EQ(ReadAll(UserFile("A")), "#Current User\\A\\BC\\y\n2\n");
}

TEST_F(RegistryTest, FlushForgetsTheCacheAndRereadsFromDisk) {
    SetInt("R", "v", RootCurrentUser, 1);
    Flush();
    WriteAll(UserFile("R"), "#Current User\\R\\v\n5\n");
    int32_t v = 0;
    ASSERT_TRUE(GetInt("R", "v", RootCurrentUser, &v));
    EXPECT_EQ(v, 5);
    // Read once per flush period: a later change on disk is not seen until the next flush.
    WriteAll(UserFile("R"), "#Current User\\R\\v\n6\n#Current User\\R\\w\n1\n");
    EXPECT_FALSE(GetInt("R", "w", RootCurrentUser, &v));
}

TEST_F(RegistryTest, NeverFlushingLeavesFilesUnchanged) {
    WriteAll(UserFile("N"), "#Current User\\N\\v\n1\n");
    SetInt("N", "v", RootCurrentUser, 2);
    // Checked before TearDown, whose flush does write the new value.
    EXPECT_EQ(ReadAll(UserFile("N")), "#Current User\\N\\v\n1\n");
}

TEST_F(RegistryTest, EntryWithAForeignRootIsSkipped) {
    // Records of a file are taken as they are; one whose root is none of the three is not written.
    WriteAll(UserFile("F"), "#Current User\\F\\a\n1\n#Elsewhere\\F\\b\n2\n");
    SetInt("F", "c", RootCurrentUser, 3);
    Flush();
    EXPECT_EQ(ReadAll(UserFile("F")), "#Current User\\F\\a\n1\n#Current User\\F\\c\n3\n");
    // The foreign record must not turn up in a file of its own either.
    for (const auto& e : fs::directory_iterator(user_)) EXPECT_EQ(e.path(), UserFile("F"));
}

TEST_F(RegistryTest, FlushReplacesTheFileWholeAndLeavesNoTemporaryFiles) {
    WriteAll(UserFile("W"), "#Current User\\W\\old\n1\n");
    // An unusual mode, so that finding it again after the flush shows it was carried over to the
    // rewritten file.
    chmod(UserFile("W").c_str(), 0640);
    SetInt("W", "new", RootCurrentUser, 2);
    Flush();
    EXPECT_EQ(ReadAll(UserFile("W")), "#Current User\\W\\new\n2\n#Current User\\W\\old\n1\n");
    struct stat st;
    ASSERT_EQ(stat(UserFile("W").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(user_)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST_F(RegistryTest, AFileThatCannotBeWrittenKeepsItsContent) {
    // A folder in place of the shared root's folder: the flush cannot write there.
    WriteAll(shared_, "not a folder");
    // One value that cannot be written and one that can: the failure for X must not keep Y from
    // reaching its file.
    SetInt("X", "v", RootLocalMachine, 1);
    SetInt("Y", "v", RootCurrentUser, 2);
    Flush();
    EXPECT_EQ(ReadAll(shared_), "not a folder");
    EXPECT_EQ(ReadAll(UserFile("Y")), "#Current User\\Y\\v\n2\n");
}

TEST_F(RegistryTest, AliasPathsFollowARename) {
    const fs::path target = root_ / "game-folder";
    fs::create_directories(target);
    ASSERT_TRUE(SetAliasPath("Game", "Location", RootCurrentUser, target.c_str()));
    EXPECT_FALSE(SetAliasPath("Game", "Missing", RootCurrentUser, (root_ / "nope").c_str()));
    Flush();
    char path[1024];
    ASSERT_TRUE(GetAliasPath("Game", "Location", RootCurrentUser, path, sizeof path));
    // Compared in canonical form because the temporary folder's own path may contain symbolic
    // links.
    EXPECT_EQ(std::string(path), fs::canonical(target).string());
    fs::rename(target, root_ / "renamed");
    // Nothing was set again after the rename: the stored alias data follows the folder itself
    // rather than its old path.
    ASSERT_TRUE(GetAliasPath("Game", "Location", RootCurrentUser, path, sizeof path));
    EXPECT_EQ(std::string(path), fs::canonical(root_ / "renamed").string());
    SetString("Game", "NotAlias", RootCurrentUser, "x");
    EXPECT_FALSE(GetAliasPath("Game", "NotAlias", RootCurrentUser, path, sizeof path));
}

}  // namespace
