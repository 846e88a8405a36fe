// A throwaway archive-signature key pair for tests, made when first asked for,
// and the signing of an archive file with it as patch archives are signed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Packages/Pakvane/SFileAuthenticate.h"
#include "Packages/Pakvane/WordArrayMath.h"
#include "System/Hash/SHA1.h"

namespace patch_key_test {

struct KeyPair {
    std::vector<uint8_t> modulus;          // 256 bytes, least significant first
    std::vector<uint8_t> exponent;         // 4 bytes, least significant first
    std::vector<uint8_t> privateExponent;  // least significant first
    std::string text;                      // the key text of the public half
};

inline std::string Hex(const std::vector<uint8_t>& bytes) {
    return InstallerUtil::HexEncode(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A 2048-bit key with exponent 65537 from a seed; each seed gives its own key.
inline KeyPair MakeKeyPair(uint32_t seed) {
    namespace WM = Vexmoor::Util::WordMath;
    constexpr uint32_t kBits = 2048;
    WM::Number state, e, p, q, n, phi, d, start, bound, one, pm, qm;
    state.words = {0x9E3779B9u ^ seed, 0x7F4A7C15u + seed};
    WM::SetWord(&e, 65537);
    WM::SetOne(&one);
    WM::SetPowerOfTwo(&bound, kBits / 2);
    // The primes have their two top bits set, so the product has all 2048 bits.
    WM::Random(&start, bound, &state);
    WM::MakePrime(&p, start, kBits / 2, e);
    WM::Random(&start, bound, &state);
    WM::MakePrime(&q, start, kBits / 2, e);
    WM::Mul(&n, p, q);
    WM::Sub(&pm, p, one);
    WM::Sub(&qm, q, one);
    WM::Mul(&phi, pm, qm);
    KeyPair key;
    EXPECT_TRUE(WM::ModInverse(&d, e, phi));
    key.modulus.resize(kBits / 8);
    EXPECT_TRUE(WM::ToBytesPadded(n, key.modulus.data(), key.modulus.size()));
    key.exponent.resize(4);
    EXPECT_TRUE(WM::ToBytesPadded(e, key.exponent.data(), key.exponent.size()));
    WM::ToBytes(d, &key.privateExponent);
    key.text = Hex(key.modulus) + "/" + Hex(key.exponent) + "/ARCHIVE";
    return key;
}

// The tests' key, made once per process.
inline const KeyPair& TestKey() {
    static const KeyPair key = MakeKeyPair(1);
    return key;
}

// Appends the signature block of the file's bytes followed by "ARCHIVE".
inline void SignArchive(const std::string& path, const KeyPair& key) {
    const std::string bytes = installer_test::ReadFile(path);
    static constexpr std::string_view kSignedText = "ARCHIVE";
    SHA1Context context;
    SHA1Init(&context);
    SHA1Update(&context, bytes.data(), bytes.size());
    SHA1Update(&context, kSignedText.data(), kSignedText.size());
    uint8_t digest[20];
    SHA1Final(digest, &context);
    std::vector<uint8_t> block;
    ASSERT_TRUE(Vexmoor::Pakvane::CreateSignature(digest, key.modulus.data(), uint32_t(key.modulus.size()),
                                                  key.privateExponent.data(),
                                                  uint32_t(key.privateExponent.size()), &block));
    installer_test::WriteFile(path, bytes + std::string(block.begin(), block.end()));
}

}  // namespace patch_key_test
