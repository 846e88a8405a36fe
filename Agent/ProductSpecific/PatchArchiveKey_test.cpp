#include "Agent/ProductSpecific/PatchArchiveKey.h"

#include <gtest/gtest.h>

#include <string>

#include "Agent/ProductSpecific/PatchArchiveKeyTestSupport.h"
#include "Agent/ProductSpecific/PatcherTestSupport.h"

namespace {

using patch_key_test::SignArchive;
using patch_key_test::TestKey;

class PatchArchiveKeyTest : public ::testing::Test {
protected:
    void TearDown() override { SetPatchArchiveKey(""); }
    installer_test::TempDir dir;
};

TEST_F(PatchArchiveKeyTest, TheBuiltInKeyIsA2048BitKeyWithExponent65537) {
    PatchArchiveKey key;
    ASSERT_TRUE(ParsePatchArchiveKey(BuiltInPatchArchiveKey(), &key));
    EXPECT_EQ(key.modulus.size(), 256u);
    EXPECT_NE(key.modulus.front() & 1, 0);  // an RSA modulus is odd; its low byte comes first
    EXPECT_EQ(key.exponent, (std::vector<uint8_t>{0x01, 0x00, 0x01, 0x00}));
    EXPECT_EQ(key.signedText, "ARCHIVE");
    EXPECT_EQ(GetPatchArchiveKey(), BuiltInPatchArchiveKey());
}

TEST_F(PatchArchiveKeyTest, OnlyTextsOfTheKeyFormAreKeys) {
    const std::string modulus = std::string(BuiltInPatchArchiveKey()).substr(0, 512);
    std::string lowered = BuiltInPatchArchiveKey();
    for (char& c : lowered)
        if (c >= 'A' && c <= 'F') c = char(c - 'A' + 'a');
    lowered.replace(lowered.size() - 7, 7, "ARCHIVE");
    const std::string shortTop = modulus.substr(0, 510) + "00";
    struct Case {
        const char* name;
        std::string text;
        bool key;
    };
    const Case cases[] = {
        {"built in", BuiltInPatchArchiveKey(), true},
        {"lower-case digits", lowered, true},
        {"511 digits", modulus.substr(1) + "/01000100/ARCHIVE", false},
        {"513 digits", modulus + "0/01000100/ARCHIVE", false},
        {"a non-hex digit", "G" + modulus.substr(1) + "/01000100/ARCHIVE", false},
        {"short exponent", modulus + "/010001/ARCHIVE", false},
        {"zero exponent", modulus + "/00000000/ARCHIVE", false},
        {"zero top byte", shortTop + "/01000100/ARCHIVE", false},
        {"other signed text", modulus + "/01000100/archive", false},
        {"a fourth field", modulus + "/01000100/ARCHIVE/x", false},
        {"no signed text", modulus + "/01000100", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParsePatchArchiveKey(c.text), c.key);
    }
}

TEST_F(PatchArchiveKeyTest, SettingAKeyReplacesItAndAnythingElseLeavesIt) {
    ASSERT_TRUE(SetPatchArchiveKey(TestKey().text));
    EXPECT_EQ(GetPatchArchiveKey(), TestKey().text);
    EXPECT_FALSE(SetPatchArchiveKey("00ff/3/ARCHIVE"));
    EXPECT_EQ(GetPatchArchiveKey(), TestKey().text);
    EXPECT_TRUE(SetPatchArchiveKey(""));
    EXPECT_EQ(GetPatchArchiveKey(), BuiltInPatchArchiveKey());
}

TEST_F(PatchArchiveKeyTest, AnArchiveVerifiesOnlyAgainstTheKeyItWasSignedWith) {
    const std::string signedPath = dir.File("signed.pkv");
    patcher_test::MakeArchive(signedPath, {{"patch.cmd", "PatchVersion=1\n"}});
    SignArchive(signedPath, TestKey());
    const std::string damagedPath = dir.File("damaged.pkv");
    installer_test::WriteFile(damagedPath, installer_test::ReadFile(signedPath));
    std::string bytes = installer_test::ReadFile(damagedPath);
    bytes[bytes.size() / 3] ^= 0x20;  // inside the archive: its directory still reads, its hash differs
    installer_test::WriteFile(damagedPath, bytes);
    const std::string plainPath = dir.File("plain.pkv");
    patcher_test::MakeArchive(plainPath, {{"patch.cmd", "PatchVersion=1\n"}});

    struct Case {
        const char* name;
        const std::string* path;
        std::string key;
        bool verifies;
    };
    const Case cases[] = {
        {"signed, its key", &signedPath, TestKey().text, true},
        {"signed, the built-in key", &signedPath, "", false},
        {"signed, another key", &signedPath, patch_key_test::MakeKeyPair(2).text, false},
        {"damaged", &damagedPath, TestKey().text, false},
        {"unsigned", &plainPath, TestKey().text, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SetPatchArchiveKey(c.key));
        uint64_t archive = 0;
        if (!Vexmoor::Pakvane::SFileOpenArchive(c.path->c_str(), 1000, 0, &archive)) {
            EXPECT_FALSE(c.verifies) << "does not open";
            continue;
        }
        EXPECT_EQ(VerifyPatchArchiveSignature(archive), c.verifies);
        Vexmoor::Pakvane::SFileCloseArchive(archive);
    }
}

}  // namespace
