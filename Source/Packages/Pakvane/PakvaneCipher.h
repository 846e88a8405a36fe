// Name hashes and the table cipher of the archive format. The constants are
// fixed once for every reader and writer; changing one makes every archive
// unreadable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vexmoor::Pakvane {

// Hash kinds of HashFileName.
enum HashKind : uint32_t {
    kHashTableIndex = 0,
    kHashCheckA = 1,
    kHashCheckB = 2,
    kHashFileKey = 3,
};

inline constexpr uint32_t kHashTableKey = 0x9B05688C;
inline constexpr uint32_t kBlockTableKey = 0x1F83D9AB;

// Word i (0..1279) of the cipher table; group k (0..3) serves hash kind k,
// group 4 the cipher.
uint32_t CipherTableWord(uint32_t index);

// The name byte as the hashes see it: a-z upper-cased, '/' turned into '\'.
uint8_t NormalizeNameByte(uint8_t c);

// Hash of a zero-terminated name (null hashes as empty) of the given kind.
uint32_t HashFileName(uint32_t kind, const char* name);
// HashFileName of each of `count` names (a null name hashes as an empty one) into `hashes`.
// Each character of a name's hash waits for the one before: several names hashed side by side
// keep the processor busy, where a long list hashed name by name waited on every character.
void HashFileNames(uint32_t kind, const char* const* names, size_t count, uint32_t* hashes);
// Kinds 1 and 2 as one value: check hash A in the low word, B in the high.
uint64_t HashFileNamePair(const char* name);

// Deciphers `wordCount` little-endian 32-bit words in place. Bytes beyond
// the last whole word are the caller's to leave alone.
void DecryptTableData(void* data, size_t wordCount, uint32_t key);
// The inverse of DecryptTableData.
void EncryptTableData(void* data, size_t wordCount, uint32_t key);

// Key of an encrypted file: kind 3 of the bare name (after the last '/' or
// '\'); with the fix-key flag adjusted by the data position and file size.
uint32_t ComputeFileKey(const char* name, uint32_t blockFlags, uint64_t dataPosition, uint64_t archiveStart,
                        uint64_t fileSize);

}  // namespace Vexmoor::Pakvane
