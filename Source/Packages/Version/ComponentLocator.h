// Component locators: where one file of a component may lie, and which reader turns that file
// into component records. Locators are plain values used by one thread at a time; nothing here
// logs or raises, every failure is a false result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Packages/Version/FileVersion.h"

namespace Version {

// Locator kinds: which reader ReadComponents uses on the located path.
enum LocatorKind : int32_t {
    KindNoReader = 0,       // the path is not read
    KindInvalid = 1,        // refused by blueprints
    KindReserved2 = 2,      // reserved: no records
    KindReserved3 = 3,      // reserved: no records
    KindBundle = 4,         // description file of an application bundle
    KindInfoPlist = 5,      // the bundle's Info.plist version
    KindArchive = 6,        // description file inside an archive ("<archive>#<folder>")
    KindReserved7 = 7,      // reserved: no records
    KindSupportBundle = 8,  // description file of a support bundle (as kind 4)
    KindSection = 9,        // description held in the executable's component section
    KindRawFile = 10,       // raw description data file
};

// Preference roots of a registry key.
enum RegistryRoot : int32_t {
    RootCurrentUser = 1,
    RootMachine = 2,
    RootNone = 6,  // "no alternate root" of a registry locator
};

// A preference value holding a folder as a file alias.
class RegistryKey {
public:
    // Forward slashes of the key path become back slashes.
    RegistryKey(int32_t root, std::string keyPath, std::string valueName);

    // Root 1: the current user's store, root 2: the machine-wide store. True with the resolved
    // folder path; otherwise (any other root included) the path is cleared and false.
    bool ReadPath(std::string* path) const;
    // Root <= 4 and both texts non-empty.
    bool IsValid() const;

    int32_t root() const { return root_; }
    const std::string& keyPath() const { return keyPath_; }
    const std::string& valueName() const { return valueName_; }

private:
    int32_t root_;
    std::string keyPath_;
    std::string valueName_;
};

class ComponentLocator {
public:
    explicit ComponentLocator(int32_t kind = KindNoReader) : kind_(kind) {}
    virtual ~ComponentLocator() = default;

    // The component file's path. The base class produces nothing and returns false.
    virtual bool Locate(std::string* path) const;
    // A new locator of the same class with the same fields.
    virtual std::unique_ptr<ComponentLocator> Clone() const;
    // Every kind but 1.
    virtual bool IsValid() const { return kind_ != KindInvalid; }
    // Clears the output, locates, and runs the kind's reader on the located path.
    bool ReadComponents(std::vector<ComponentRecord>* records) const;

    int32_t kind() const { return kind_; }

protected:
    ComponentLocator(const ComponentLocator&) = default;

private:
    int32_t kind_;
};

// A path used as it is; Locate always succeeds.
class AbsolutePathLocator : public ComponentLocator {
public:
    AbsolutePathLocator(std::string path, int32_t kind) : ComponentLocator(kind), path_(std::move(path)) {}
    AbsolutePathLocator(const AbsolutePathLocator&) = default;
    bool Locate(std::string* path) const override;
    std::unique_ptr<ComponentLocator> Clone() const override;

private:
    std::string path_;
};

// A path relative to the folder that holds the running application's bundle; located only when
// something exists there.
class ProcessPathLocator : public ComponentLocator {
public:
    ProcessPathLocator(std::string relativePath, int32_t kind)
        : ComponentLocator(kind), relativePath_(std::move(relativePath)) {}
    ProcessPathLocator(const ProcessPathLocator&) = default;
    bool Locate(std::string* path) const override;
    std::unique_ptr<ComponentLocator> Clone() const override;

private:
    std::string relativePath_;
};

// A path relative to the folder stored under a registry key (then, when the primary key gives
// nothing and an alternate root below 6 is set, under the same key of the alternate root).
// Whether the file exists is left to the reader.
class RegistryPathLocator : public ComponentLocator {
public:
    RegistryPathLocator(RegistryKey key, std::string relativePath, int32_t kind)
        : RegistryPathLocator(std::move(key), RootNone, std::move(relativePath), kind) {}
    RegistryPathLocator(RegistryKey key, int32_t alternateRoot, std::string relativePath, int32_t kind)
        : ComponentLocator(kind),
          key_(std::move(key)),
          alternateRoot_(alternateRoot),
          relativePath_(std::move(relativePath)) {}
    RegistryPathLocator(const RegistryPathLocator&) = default;
    bool Locate(std::string* path) const override;
    std::unique_ptr<ComponentLocator> Clone() const override;

    const RegistryKey& key() const { return key_; }
    int32_t alternateRoot() const { return alternateRoot_; }
    const std::string& relativePath() const { return relativePath_; }

private:
    RegistryKey key_;
    int32_t alternateRoot_;
    std::string relativePath_;
};

// Runs the reader of a kind on a path already known. Serves kinds 2, 4, 6, 7, 8, 9 and 10;
// any other kind clears the output and returns false.
bool ReadComponentsOfKind(const char* path, int32_t kind, std::vector<ComponentRecord>* records);

}  // namespace Version

namespace Vexmoor::String {

// 0 when both pointers are the same (both null included), -1 when only a is null, 1 when only b
// is null, else the byte comparison of the texts.
int CompareNullSafe(const char* a, const char* b);
// The same, comparing at most n characters.
int CompareNullSafeN(const char* a, const char* b, size_t n);

}  // namespace Vexmoor::String
