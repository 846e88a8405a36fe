// Registry-style preference values kept in plain-text files.
//
// A value is addressed by a root (flags), a key path whose components are
// separated by '\' and a value name. All key paths that begin with the same
// component share one file "<folder>/com.vexmoor.<component>.prefs". Values
// live in a process-wide cache; nothing reaches the disk before Flush().
// The registry has no lock: use it from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Vexmoor::Registry {

// Root flags, the values scripts and stored records pass: the service flag is tested first, then
// the machine flag; neither means the current user.
enum : uint32_t {
    RootCurrentUser = 1,
    RootService = 2,
    RootLocalMachine = 4,
};

enum ValueType : int32_t { TypeEmpty = 0, TypeInteger = 1, TypeString = 2, TypeBinary = 3 };

// True when the value exists and is an integer.
bool GetInt(const char* keyPath, const char* valueName, uint32_t flags, int32_t* out);
// True when the value exists and is a string; copies at most size - 1 characters, terminated.
bool GetString(const char* keyPath, const char* valueName, uint32_t flags, char* buffer, size_t size);
// True when the value exists and is binary. With a buffer, copies min(length, size) bytes and reports
// that count; without one, reports the full length.
bool GetBinary(const char* keyPath, const char* valueName, uint32_t flags, void* buffer, size_t size,
               size_t* outLength);
// True when the binary value holds alias data that resolves to a path; the path is copied bounded.
bool GetAliasPath(const char* keyPath, const char* valueName, uint32_t flags, char* buffer, size_t size);

// Setters change the cache only and answer true (false for an empty key path or value name).
bool SetInt(const char* keyPath, const char* valueName, uint32_t flags, int32_t value);
bool SetString(const char* keyPath, const char* valueName, uint32_t flags, const char* text);
bool SetBinary(const char* keyPath, const char* valueName, uint32_t flags, const void* data, size_t length);
// False when no alias can be made of the path (for example, it does not exist).
bool SetAliasPath(const char* keyPath, const char* valueName, uint32_t flags, const char* path);

// Empties the cached value, when it is cached; reads no file.
bool DeleteValue(const char* keyPath, const char* valueName, uint32_t flags);
// Empties every cached value of the key and of its sub-keys; reads no file.
bool DeleteKey(const char* keyPath, uint32_t flags);

// Rewrites every file whose values the cache holds (a file left with no value is removed), then
// empties the cache so that the next access reads the files again.
void Flush();

// --- Internals, exposed for tests and tools -------------------------------------------------------

// False when the key path's first component cannot name a preference file of its folder: it holds
// a '/' or a NUL byte, or it is "..". Every access refuses such a key path.
bool IsStorableKeyPath(std::string_view keyPath);

// Fills the full key "<root>\<key path>\<value name>" and the file path (1024-byte buffers); false,
// with both emptied, for a key path that IsStorableKeyPath refuses.
bool BuildPaths(const char* keyPath, const char* valueName, uint32_t flags, char* fullKey, char* filePath);
// The same addressing under the installer's name: the value identifier and the preference file path.
inline bool ResolveKey(const char* keyPath, const char* valueName, uint32_t flags, char* valueId,
                       char* filePath) {
    return BuildPaths(keyPath, valueName, flags, valueId, filePath);
}

// The escaped form of a value line (without its line feed).
std::string EncodeValue(const void* data, size_t length);
// Decodes one escaped value line (without its line feed).
std::string DecodeValue(std::string_view line);

// Replaces the preferences folder and the shared users folder (empty text: back to the system's).
void SetFolders(const std::string& preferencesFolder, const std::string& sharedUsersFolder);

}  // namespace Vexmoor::Registry
