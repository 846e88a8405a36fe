// What the reporter remembers between runs (the reporter's name, the user's identifier), the
// identifiers it makes, and the facts of the computer it puts into a report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Reporters/VexmoorError/Report/Str.h"

// ---- Preferences: the reporter's user defaults, a value by name and optional index ----

// The name alone for index 0, else "%s/%u".
std::string GetKey(const char* name, unsigned index = 0);
// Stores the text under the key; true.
bool RegistryStoreString(const char* name, const char* text, unsigned index = 0);
// With a buffer of at least L + 1 bytes (L the stored text's length): copies it, true. Otherwise
// `size` becomes L + 1 and the result is false; nothing stored: false, `size` unchanged.
bool RegistryRetrieveString(const char* name, char* buffer, unsigned& size, unsigned index = 0);
// Removes the value; for tests and a user's reset.
void RegistryRemove(const char* name, unsigned index = 0);
// Where the preferences live (empty texts: the reporter bundle's own domain in the user's
// preferences folder).
void SetPreferencesStore(const std::string& folder, const std::string& domain);

// ---- Identifiers ----

// A new UUID in upper case with its terminator (37 bytes); a buffer below 37 is left untouched.
void GenerateUUIDString(char* buffer, unsigned size);
// The stored "UserUUID", made and stored when missing.
std::string UserUUID();

// ---- Facts ----

// "<NAME> <major>.<minor>", with the build "<NAME> <major>.<minor>.<fix> (<kernel release>)", from
// /etc/os-release's NAME and VERSION_ID (missing numbers 0) and the kernel's release.
void OSVersionString(CStr& out, bool withBuild);
// The same from given texts (an os-release file's content and a kernel release).
void OSVersionStringFrom(CStr& out, bool withBuild, const std::string& osRelease,
                         const std::string& kernelRelease);
bool OSIs64Bit();
uint64_t GetPhysicalMemory();
// The effective user's login name, cut to fit; false only without a buffer.
bool GetOsUserName(char* buffer, unsigned size);

// "Mem.Grouping": the memory's bucket as "<low> - <high>", or "<low> +" from 1 TiB.
std::string MemoryGroupingText(uint64_t memory);
void GroupingThresholdStr(CStr& out, uint64_t value, bool asFraction, bool upper);

// The internal check host: the one set, else "InternalCheckHost" of the reporter's Info.plist, else a
// placeholder under ".invalid".
std::string InternalCheckHost();
void SetInternalCheckHost(const std::string& host);
// True when the internal check host resolves (with the resolver of the core's sockets) and every
// address of the answer lies in a private IPv4 range (10/8, 172.16/12, 192.168/16): the maker's
// network answers with one of its own. A loopback address anywhere in the answer makes the
// computer external, whatever the resolver's order: a hosts file or a resolver that answers every
// name with the loopback address is no sign of the maker's network.
bool IsComputerOnInternalNetwork();
