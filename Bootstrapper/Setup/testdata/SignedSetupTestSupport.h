// Setup archives signed as the publisher signs them, here with the tests' throwaway key, and the
// Bootstrapper told to check setup archives against that key for the life of a holder.
#pragma once

#include <string>
#include <vector>

#include "Bootstrapper/SetupWork/SetupArchive.h"
#include "Packages/Pakvane/SFileAuthenticate.h"
#include "PatchArchiveMaker.h"
#include "System/Hash/SHA1.h"
#include "testdata/SetupTestSupport.h"

namespace SetupTest {

// The archive's bytes followed by the signature block over them and the signed text; empty when
// the signature cannot be made.
inline std::string Signed(const std::string& bytes, const Vexmoor::PatchFixture::SigningKey& key =
                                                        Vexmoor::PatchFixture::ThrowawayKey()) {
    SHA1Context context;
    SHA1Init(&context);
    SHA1Update(&context, bytes.data(), bytes.size());
    const std::string text = Vexmoor::PatchFixture::kSignedText;
    SHA1Update(&context, text.data(), text.size());
    uint8_t digest[20];
    SHA1Final(digest, &context);
    std::vector<uint8_t> block;
    if (!Vexmoor::Pakvane::CreateSignature(digest, key.modulus.data(), uint32_t(key.modulus.size()),
                                           key.privateExponent.data(), uint32_t(key.privateExponent.size()),
                                           &block))
        return {};
    return bytes + std::string(block.begin(), block.end());
}

// An archive holding the files, signed with the throwaway key.
inline bool WriteSignedArchiveFile(const std::string& path,
                                   const std::vector<Vexmoor::Publisher::ArchiveEntry>& entries,
                                   const std::string& scratch) {
    fs::create_directories(scratch);
    const std::string bytes = Signed(Vexmoor::Publisher::WriteArchive(entries, scratch));
    if (bytes.empty()) return false;
    WriteFile(path, bytes);
    return true;
}

// Setup archives are checked against the throwaway key while one lives.
struct TestSetupKey {
    TestSetupKey() {
        const auto& key = Vexmoor::PatchFixture::ThrowawayKey();
        Bootstrapper::SetupData::SetSetupKey(key.modulus, key.exponent);
    }
    ~TestSetupKey() { Bootstrapper::SetupData::SetSetupKey({}, {}); }
    TestSetupKey(const TestSetupKey&) = delete;
    TestSetupKey& operator=(const TestSetupKey&) = delete;
};

}  // namespace SetupTest
