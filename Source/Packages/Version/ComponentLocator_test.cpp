#include "Packages/Version/ComponentLocator.h"

#include <gtest/gtest.h>

#include "Packages/Version/ComponentBlueprint.h"
#include "Packages/Version/testdata/VersionTestSupport.h"
#include "Platform/Foundation/Bundle.h"
#include "System/File/File.h"

namespace {

using Version::AbsolutePathLocator;
using Version::ComponentBlueprint;
using Version::ComponentLocator;
using Version::ComponentRecord;
using Version::FourCC;
using Version::RegistryKey;
using Version::RegistryPathLocator;
namespace Registry = Vexmoor::Registry;

TEST(RegistryKey, SlashesAndValidity) {
    EXPECT_EQ(RegistryKey(1, "A/B/C", "V").keyPath(), "A\\B\\C");
    struct Case {
        int32_t root;
        const char* key;
        const char* value;
        bool valid;
    };
    const Case cases[] = {{1, "K", "V", true},
                          {4, "K", "V", true},
                          {5, "K", "V", false},
                          {2, "", "V", false},
                          {2, "K", "", false}};
    for (const Case& c : cases) EXPECT_EQ(RegistryKey(c.root, c.key, c.value).IsValid(), c.valid) << c.root;
}

TEST(CompareNullSafe, NullsOrderFirst) {
    using Vexmoor::String::CompareNullSafe;
    using Vexmoor::String::CompareNullSafeN;
    const char* same = "x";
    EXPECT_EQ(CompareNullSafe(nullptr, nullptr), 0);
    EXPECT_EQ(CompareNullSafe(same, same), 0);
    EXPECT_EQ(CompareNullSafe(nullptr, "a"), -1);
    EXPECT_EQ(CompareNullSafe("a", nullptr), 1);
    EXPECT_LT(CompareNullSafe("abc", "abd"), 0);
    EXPECT_GT(CompareNullSafe("b", "a"), 0);
    EXPECT_EQ(CompareNullSafeN("abc", "abd", 2), 0);
    EXPECT_NE(CompareNullSafeN("abc", "abd", 3), 0);
    EXPECT_EQ(CompareNullSafeN(nullptr, "a", 0), -1);
}

class Locators : public VersionTest::TempFolder {};

TEST_F(Locators, RegistryKeysReadTheirRoot) {
    SetInstallPath("Game", Registry::RootCurrentUser, Path("user"));
    SetInstallPath("Game", Registry::RootLocalMachine, Path("machine"));
    std::string path = "old";
    EXPECT_TRUE(RegistryKey(1, "Game", "InstallPath").ReadPath(&path));
    EXPECT_EQ(path, Path("user"));
    EXPECT_TRUE(RegistryKey(2, "Game", "InstallPath").ReadPath(&path));
    EXPECT_EQ(path, Path("machine"));
    for (int32_t root : {0, 3, 4}) {
        path = "old";
        EXPECT_FALSE(RegistryKey(root, "Game", "InstallPath").ReadPath(&path)) << root;
        EXPECT_EQ(path, "") << root;
    }
    EXPECT_FALSE(RegistryKey(1, "Game", "Other").ReadPath(&path));
}

TEST_F(Locators, RegistryPathLocatorsAndTheirAlternateRoot) {
    SetInstallPath("Game", Registry::RootLocalMachine, Path("machine"));
    std::string path;
    // The file need not exist: the reader finds that out.
    EXPECT_TRUE(
        RegistryPathLocator(RegistryKey(2, "Game", "InstallPath"), "/Sub/Missing.app", 4).Locate(&path));
    EXPECT_EQ(path, Path("machine") + "/Sub/Missing.app");

    // Primary root 1 has no value: the alternate root 2 is consulted, but 6 means none.
    const RegistryKey user(1, "Game", "InstallPath");
    EXPECT_TRUE(RegistryPathLocator(user, 2, "x", 6).Locate(&path));
    EXPECT_EQ(path, Path("machine") + "/x");
    EXPECT_FALSE(RegistryPathLocator(user, "x", 6).Locate(&path));
    EXPECT_EQ(path, "");
    EXPECT_FALSE(RegistryPathLocator(user, -1, "x", 6).Locate(&path));  // compared unsigned: none

    // With both present the primary wins.
    SetInstallPath("Game", Registry::RootCurrentUser, Path("user"));
    EXPECT_TRUE(RegistryPathLocator(user, 2, "x", 6).Locate(&path));
    EXPECT_EQ(path, Path("user") + "/x");
}

TEST_F(Locators, AbsoluteAndProcessPaths) {
    std::string path;
    EXPECT_TRUE(AbsolutePathLocator("/no/such/file", 4).Locate(&path));
    EXPECT_EQ(path, "/no/such/file");
    EXPECT_FALSE(ComponentLocator(4).Locate(&path));

    // A program outside a bundle stands for its own folder: the folder above holds the program's
    // folder, and so the program itself at "<its folder's name>/<its name>".
    const std::string exe = Vexmoor::Platform::Foundation::GetMainExecutablePath();
    ASSERT_FALSE(exe.empty());
    const std::filesystem::path p(exe);
    const std::string relative = p.parent_path().filename().string() + "/" + p.filename().string();
    EXPECT_TRUE(Version::ProcessPathLocator(relative, 9).Locate(&path));
    EXPECT_EQ(Vexmoor::File::ResolvePath(path), Vexmoor::File::ResolvePath(exe));
    path = "old";
    EXPECT_FALSE(Version::ProcessPathLocator("no-such-file-beside-the-tests", 9).Locate(&path));
    EXPECT_EQ(path, "");
}

TEST_F(Locators, ReadComponentsDispatchesOnTheKind) {
    const std::string bundle = Bundle("B.app", VersionTest::Describe("T2", "Mac", "1"));
    Write("B.app/Contents/Info.plist",
          "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>VexmoorFileVersion</key>"
          "<string>0.3.0.11111</string></dict></plist>");
    struct Case {
        int32_t kind;
        bool ok;
        const char* program;
    };
    const Case cases[] = {{0, false, nullptr}, {1, false, nullptr},  {2, false, nullptr},
                          {3, false, nullptr}, {4, true, "T2"},      {5, true, "DRVT"},
                          {6, false, nullptr}, {7, false, nullptr},  {8, true, "T2"},
                          {9, false, nullptr}, {10, false, nullptr}, {11, false, nullptr}};
    for (const Case& c : cases) {
        std::vector<ComponentRecord> records(2);
        EXPECT_EQ(AbsolutePathLocator(bundle, c.kind).ReadComponents(&records), c.ok) << c.kind;
        if (c.ok) {
            ASSERT_EQ(records.size(), 1u) << c.kind;
            EXPECT_EQ(records[0].program.ToString(), c.program) << c.kind;
            EXPECT_EQ(records[0].location, bundle) << c.kind;
        } else {
            EXPECT_TRUE(records.empty()) << c.kind;
        }
    }
    // Without Locate: kinds 3 and 5 have no reader here.
    std::vector<ComponentRecord> records(1);
    EXPECT_TRUE(Version::ReadComponentsOfKind(bundle.c_str(), 8, &records));
    EXPECT_FALSE(Version::ReadComponentsOfKind(bundle.c_str(), 5, &records));
    EXPECT_TRUE(records.empty());
    EXPECT_FALSE(Version::ReadComponentsOfKind(bundle.c_str(), 3, &records));
}

std::unique_ptr<ComponentLocator> At(const std::string& path, int32_t kind = 4) {
    return std::make_unique<AbsolutePathLocator>(path, kind);
}

std::vector<std::string> LocatedPaths(const ComponentBlueprint& b) {
    std::vector<std::string> out;
    for (const auto& l : b.locators()) {
        std::string p;
        l->Locate(&p);
        out.push_back(p);
    }
    return out;
}

TEST(ComponentBlueprint, KeepsValidLocatorsInOrderAndCopiesDeeply) {
    ComponentBlueprint b(FourCC("T2"), FourCC("Mac"), At("a"), nullptr, At("b", 1), At("c"), At("d"),
                         At("e"));
    EXPECT_EQ(LocatedPaths(b), (std::vector<std::string>{"a", "c", "d", "e"}));
    EXPECT_TRUE(b.AddLocator(nullptr));
    EXPECT_TRUE(b.AddLocator(At("z", 1)));
    EXPECT_TRUE(b.AddLocatorFront(At("front")));
    EXPECT_TRUE(b.AddLocator(At("back")));
    EXPECT_EQ(LocatedPaths(b), (std::vector<std::string>{"front", "a", "c", "d", "e", "back"}));

    ComponentBlueprint copy(b);
    EXPECT_EQ(LocatedPaths(copy), LocatedPaths(b));
    EXPECT_NE(copy.locators()[0].get(), b.locators()[0].get());

    ComponentBlueprint other(FourCC("Orvl"), FourCC("base"), At("x"));
    other = b;
    EXPECT_EQ(other.program(), FourCC("T2"));
    EXPECT_EQ(other.component(), FourCC("Mac"));
    EXPECT_EQ(LocatedPaths(other), LocatedPaths(b));
}

class Blueprints : public VersionTest::TempFolder {};

TEST_F(Blueprints, FindComponentTriesLocatorsUntilOneYieldsTheCodes) {
    const std::string wrong = Bundle("Wrong.app", VersionTest::Describe("T2", "base", "0"));
    const std::string two = Bundle("Two.app",
                                   "<r><component><product>M3</product><name>Game</name></component>"
                                   "<component><product>T2</product><name>Mac</name>"
                                   "<version>2.0</version></component></r>");
    // A document that fails after a matching component: its records are not trusted.
    const std::string partial = Bundle("Partial.app", VersionTest::Describe("T2", "Mac", "bad") + "<x>");
    ComponentBlueprint b(FourCC("T2"), FourCC("Mac"), At(Path("Missing.app")), At(partial), At(wrong),
                         At(two), At(Path("Later.app")));
    std::unique_ptr<ComponentRecord> record = std::make_unique<ComponentRecord>();
    ASSERT_TRUE(b.FindComponent(&record));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->version, "2.0");
    EXPECT_EQ(record->location, two);

    ComponentBlueprint none(FourCC("T2"), FourCC("enUS"), At(wrong), At(two));
    EXPECT_FALSE(none.FindComponent(&record));
    EXPECT_FALSE(record);
}

}  // namespace
