#include "Packages/Version/ComponentLocator.h"

#include <algorithm>
#include <cstring>

#include "Packages/Version/ComponentDescription.h"
#include "System/File/File.h"
#include "System/Prefs/Registry.h"

namespace Version {
namespace {

std::string JoinFolder(const std::string& folder, const std::string& relative) {
    char joined[1025];
    Vexmoor::File::MakePath(joined, sizeof joined, folder.c_str(), relative.c_str());
    return joined;
}

}  // namespace

RegistryKey::RegistryKey(int32_t root, std::string keyPath, std::string valueName)
    : root_(root), keyPath_(std::move(keyPath)), valueName_(std::move(valueName)) {
    std::replace(keyPath_.begin(), keyPath_.end(), '/', '\\');
}

bool RegistryKey::ReadPath(std::string* path) const {
    path->clear();
    uint32_t scope = 0;
    if (root_ == RootCurrentUser)
        scope = Vexmoor::Registry::RootCurrentUser;
    else if (root_ == RootMachine)
        scope = Vexmoor::Registry::RootLocalMachine;
    else
        return false;
    char buffer[1025] = {};
    if (!Vexmoor::Registry::GetAliasPath(keyPath_.c_str(), valueName_.c_str(), scope, buffer, sizeof buffer))
        return false;
    *path = buffer;
    return true;
}

bool RegistryKey::IsValid() const {
    return root_ <= 4 && !keyPath_.empty() && !valueName_.empty();
}

bool ComponentLocator::Locate(std::string* /*path*/) const {
    return false;
}

std::unique_ptr<ComponentLocator> ComponentLocator::Clone() const {
    return std::unique_ptr<ComponentLocator>(new ComponentLocator(*this));
}

bool ComponentLocator::ReadComponents(std::vector<ComponentRecord>* records) const {
    records->clear();
    std::string path;
    if (!Locate(&path)) return false;
    switch (kind_) {
        case KindInfoPlist:
            return ReadInfoPlistComponents(path.c_str(), records);
        case KindReserved3:
            records->clear();
            return false;
        default:
            return ReadComponentsOfKind(path.c_str(), kind_, records);
    }
}

bool AbsolutePathLocator::Locate(std::string* path) const {
    *path = path_;
    return true;
}

std::unique_ptr<ComponentLocator> AbsolutePathLocator::Clone() const {
    return std::make_unique<AbsolutePathLocator>(*this);
}

bool ProcessPathLocator::Locate(std::string* path) const {
    char folder[1024];
    if (!Vexmoor::File::GetAppFolder(folder, sizeof folder)) return false;
    *path = JoinFolder(folder, relativePath_);
    if (Vexmoor::File::Exists(path->c_str()) != Vexmoor::File::KindNone) return true;
    path->clear();
    return false;
}

std::unique_ptr<ComponentLocator> ProcessPathLocator::Clone() const {
    return std::make_unique<ProcessPathLocator>(*this);
}

bool RegistryPathLocator::Locate(std::string* path) const {
    auto attempt = [&](const RegistryKey& key) {
        path->clear();
        std::string folder;
        if (key.ReadPath(&folder)) *path = JoinFolder(folder, relativePath_);
        return !path->empty();
    };
    if (attempt(key_)) return true;
    if (uint32_t(alternateRoot_) > 5) return false;
    return attempt(RegistryKey(alternateRoot_, key_.keyPath(), key_.valueName()));
}

std::unique_ptr<ComponentLocator> RegistryPathLocator::Clone() const {
    return std::make_unique<RegistryPathLocator>(*this);
}

bool ReadComponentsOfKind(const char* path, int32_t kind, std::vector<ComponentRecord>* records) {
    switch (kind) {
        case KindBundle:
        case KindSupportBundle:
            return ReadBundleComponentFile(path, records);
        case KindArchive:
            return ReadArchiveComponentFile(path, records);
        case KindSection:
            return ReadMachOComponentSection(path, records);
        case KindRawFile:
            return ReadRawComponentFile(path, records);
        default:
            records->clear();
            return false;  // 2 and 7 are reserved; the rest have no reader here
    }
}

}  // namespace Version

namespace Vexmoor::String {

int CompareNullSafe(const char* a, const char* b) {
    if (a == b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    return std::strcmp(a, b);
}

int CompareNullSafeN(const char* a, const char* b, size_t n) {
    if (a == b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    return std::strncmp(a, b, n);
}

}  // namespace Vexmoor::String
