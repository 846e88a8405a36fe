/*
 * Runs the archive key setting through a fresh settings store for each case and compares the key
 * then in force with the expected one. The key lives outside the store, so it carries over from
 * case to case. Each case therefore plants a third key first, which matches no expectation and
 * shows up if the call under test changes nothing.
 */
#include "Agent/Updating/AgentInstallerSetup.h"

#include <gtest/gtest.h>

#include <string>

#include "Agent/Log/LogFolder.h"
#include "Agent/ProductSpecific/PatchArchiveKey.h"
#include "Agent/Settings/Settings.h"

namespace {

using Agent::Settings;

// A text of the key form; no archive is signed with it.
std::string OtherKey(const char* byte) {
    // Two hex digits go in on each pass, so "A1" gives 512 characters, or 256 bytes.
    std::string modulus;
    for (int i = 0; i < 256; ++i) modulus += byte;
    return modulus + "/01000100/ARCHIVE";
}

std::string Document(const std::string& name, const std::string& value) {
    return "<c><setting name=\"" + name + "\" value=\"" + value + "\"/></c>";
}

class ArchiveSignatureKeySetting : public ::testing::Test {
protected:
    // The key would otherwise outlive the fixture and reach later tests in the process.
    void TearDown() override { SetPatchArchiveKey(""); }
    AgentTest::ScopedLogFolder logs;
};

}  // namespace

TEST_F(ArchiveSignatureKeySetting, TheLocalValueIsTakenAndADownloadedDocumentNeverIs) {
    struct Case {
        const char* name;
        std::string local;     // empty: no local value before the document
        std::string document;  // the downloaded settings document
        std::string expected;
    };
    const Case cases[] = {
        {"no value: the built-in key", "", "", BuiltInPatchArchiveKey()},
        {"a document naming the key", "", Document("archive_signature_key", OtherKey("A1")),
         BuiltInPatchArchiveKey()},
        {"a document naming it in capitals", "", Document("ARCHIVE_SIGNATURE_KEY", OtherKey("A1")),
         BuiltInPatchArchiveKey()},
        {"a local value", OtherKey("B2"), "", OtherKey("B2")},
        {"a local value and a document", OtherKey("B2"), Document("archive_signature_key", OtherKey("A1")),
         OtherKey("B2")},
        {"a local value that is no key", "00ff/3/ARCHIVE", "", BuiltInPatchArchiveKey()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SetPatchArchiveKey(OtherKey("C3")));  // what an earlier start left
        Settings store;
        // The result is dropped on purpose: the value passed as the default stays in the store as
        // the local one.
        if (!c.local.empty()) Settings::GetString(store, Settings::kArchiveSignatureKey, c.local);
        if (!c.document.empty()) store.SetXml(c.document);
        Agent::ApplyArchiveSignatureKeySetting(store);
        EXPECT_EQ(GetPatchArchiveKey(), c.expected);
    }
}
