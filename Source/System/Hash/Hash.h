// Non-cryptographic hashes of the core library: FNV variants, the
// case-insensitive name hashes, Bob Jenkins' lookup2 and lookup3, and the RC4
// key schedule. All run byte by byte without allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Vexmoor::String {

inline constexpr uint32_t kFNV32OffsetBasis = 0x811C9DC5u;
inline constexpr uint32_t kFNV32Prime = 16777619u;
inline constexpr uint64_t kFNV64OffsetBasis = 0xCBF29CE484222325ull;
inline constexpr uint64_t kFNV64Prime = 0x100000001B3ull;

// FNV-1a 32-bit of a zero-terminated text (null = empty), standard basis.
uint32_t HashFNV32(const char* text);
// FNV-1a 32-bit of a zero-terminated text (null = empty) from a caller's start value.
uint32_t HashFNV32From(const char* text, uint32_t start);
// FNV-1 (multiply, then xor) 32-bit of a zero-terminated text from a start value.
uint32_t HashFNV1From(const char* text, uint32_t start);
// FNV-1a 64-bit of a zero-terminated text (null = empty), standard basis / from a start value.
uint64_t HashFNV64(const char* text);
uint64_t HashFNV64From(const char* text, uint64_t start);

// FNV-1a 32-bit (standard basis) over length bytes upper-cased with toupper.
uint32_t HashNoCase32N(const char* text, size_t length);
// Case-insensitive 64-bit name hash: FNV-1a 64 over bytes upper-cased by toupper.
uint64_t HashNoCase64(std::string_view text);
uint64_t HashNoCase64Text(const char* text);  // null = empty
uint64_t HashNoCase64N(const char* text, size_t length);

// Hash functor of the library's text-keyed maps: FNV-1a 32 with the standard basis.
struct FNVHash {
    uint32_t operator()(const char* text) const { return HashFNV32(text); }
    uint32_t operator()(const char* const* text) const {
        return HashFNV32(text != nullptr ? *text : nullptr);
    }
    uint32_t operator()(const std::string& text) const { return HashFNV32(text.c_str()); }
    // Form with a leading argument that the hash ignores.
    template <typename Ignored>
    uint32_t operator()(const Ignored&, const char* text) const {
        return HashFNV32(text);
    }
};

}  // namespace Vexmoor::String

namespace Vexmoor::Util {

// A name key of the agent client: the name with its case-insensitive 64-bit
// hash, by which names are compared.
struct HashedName {
    HashedName() = default;
    explicit HashedName(std::string text) : hash(String::HashNoCase64(text)), name(std::move(text)) {}

    uint64_t hash = String::HashNoCase64(std::string_view());
    std::string name;
    uint32_t value = 0;

    bool operator==(const HashedName& other) const { return hash == other.hash; }
};

}  // namespace Vexmoor::Util

namespace Vexmoor::Hash {

// Bob Jenkins' 1996 hash() over length bytes with an initial value.
uint32_t Lookup2(const void* data, size_t length, uint32_t initval);
// lookup2 of a zero-terminated text (null = empty).
uint32_t Lookup2Text(const char* text, uint32_t initval);
// lookup2 of a zero-terminated text with A-Z folded to a-z first.
uint32_t Lookup2TextLower(const char* text, uint32_t initval);

// Bob Jenkins' 2006 lookup3. hashword/hashword2 take a count of 32-bit words;
// hashlittle/hashlittle2 take bytes and give the little-endian results on any
// alignment. hashlittle2 reads *pc and *pb as seeds and returns two hashes in them.
uint32_t hashword(const uint32_t* k, size_t length, uint32_t initval);
void hashword2(const uint32_t* k, size_t length, uint32_t* pc, uint32_t* pb);
uint32_t hashlittle(const void* key, size_t length, uint32_t initval);
void hashlittle2(const void* key, size_t length, uint32_t* pc, uint32_t* pb);

// RC4 (ARC4) state: the permutation and its two indices.
struct RC4State {
    uint8_t s[256];
    uint8_t i;
    uint8_t j;
};
// Runs the RC4 key schedule over a key of the given length (1-256 bytes).
void RC4SetKey(RC4State* state, const uint8_t* key, size_t length);

}  // namespace Vexmoor::Hash
