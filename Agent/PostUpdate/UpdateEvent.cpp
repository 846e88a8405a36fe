/*
 * Turns one JSON object of a product's description into an action and later carries that action
 * out on disk. CreateUpdateEvent picks a class by "type", lets its Parse fill the members and
 * appends the result to the list; Run then works from those stored members, so Parse has to come
 * first. Each Run passes its relative paths through MakeInstallPath before it acts, and a refusal
 * ends it with false. File checks, writes and single deletions go through DiskStack, while the
 * firewall action calls a replaceable function pointer shared by the whole process.
 */
#include "Agent/PostUpdate/UpdateEvent.h"

#include <cstdint>
#include <limits>

#include "Agent/Admin/AdminCommand.h"
#include "Agent/Json/JsonAccess.h"
#include "Agent/PostUpdate/InstallPath.h"
#include "System/File/File.h"
#include "System/String/String.h"

namespace Agent {

namespace UpdateEvent {

namespace {

namespace File = Vexmoor::File;

// The administrator command "disable_firewall"; true when it was done.
bool AdminFirewallCommand(const char* applicationPath, const char* applicationName) {
    return Agent::Admin::AddFirewallException(applicationPath, applicationName) == 3;
}

// Never null, because SetFirewallCommand swaps null for the default; FirewallException::Run
// therefore calls it unchecked.
FirewallCommand g_firewallCommand = &AdminFirewallCommand;

// The file stack below the streaming layer: the actions work on real disk files.
class DiskStack {
public:
    DiskStack() { File::GetStackBelowStreaming(ref_.cell()); }
    File::LayerCell* cell() { return ref_.cell(); }

    std::int32_t Kind(const std::string& path) { return File::ExistsOnStack(cell(), path.c_str()); }
    bool Delete(const std::string& path) {
        File::FileRequest request(File::SlotDelete);
        request.path = path.c_str();
        return File::Dispatch(cell(), &request);
    }
    bool SetSize(File::Handle* handle, std::int64_t size) {
        File::FileRequest request(File::SlotSetEndOfFile);
        request.handle = handle;
        request.offset = size;
        request.whence = 0;
        return File::Dispatch(cell(), &request);
    }

private:
    File::StackRef ref_;
};

// "relative_paths": every text element of the array, in order. An array with elements of which
// none is text is no usable list.
bool ParsePathList(const ::Json::Object& object, std::vector<std::string>* paths) {
    ::Json::Array array;
    if (!Json::GetArray(object, "relative_paths", &array)) return false;
    paths->clear();
    for (const ::Json::Element& element : array) {
        std::string path;
        if (Json::AsString(element, &path)) paths->push_back(std::move(path));
    }
    // An empty array succeeds with no paths, so the action later does nothing. [1, "a"] gives just
    // "a", while [1, 2] leaves the list empty although the array was not, and fails.
    return array.empty() || !paths->empty();
}

// Every path is checked before anything is touched, so a refused entry leaves the folder as it was.
bool MakeInstallPaths(const std::string& installDir, const std::vector<std::string>& relativePaths,
                      const char* action, std::vector<std::string>* paths) {
    paths->clear();
    for (const std::string& relative : relativePaths) {
        std::string path;
        // On a refusal *paths still holds the entries accepted so far, so callers must not use it
        // after false.
        if (!MakeInstallPath(installDir, relative, action, &path)) return false;
        paths->push_back(std::move(path));
    }
    return true;
}

// Removes each path of the given kind; a path still of that kind after a failed removal stops the run.
template <typename Remove>
bool RemoveEach(const std::string& installDir, const std::vector<std::string>& relativePaths,
                const char* action, std::int32_t kind, Remove remove) {
    std::vector<std::string> paths;
    if (!MakeInstallPaths(installDir, relativePaths, action, &paths)) return false;
    DiskStack disk;
    for (const std::string& path : paths) {
        // The kind is read right before each removal, so entries made obsolete by earlier ones are
        // skipped: with folders "a" and "a/b", removing "a" takes "a/b" along, and a path listed
        // twice is removed once.
        if (disk.Kind(path) != kind) continue;
        // A failed removal is forgiven when the path is no longer of that kind. Otherwise the run
        // ends here: earlier paths stay removed and later ones are not tried.
        if (!remove(disk, path) && disk.Kind(path) == kind) return false;
    }
    return true;
}

}  // namespace

void SetFirewallCommand(FirewallCommand command) {
    g_firewallCommand = command ? command : &AdminFirewallCommand;
}

bool FirewallException::Parse(const ::Json::Object& object) {
    return Json::GetString(object, "relative_path", &relativePath_) &&
           Json::GetString(object, "description", &description_);
}

bool FirewallException::Run(const std::string& installDir) {
    std::string path;
    if (!MakeInstallPath(installDir, relativePath_, "firewall_exception", &path)) return false;
    // The answer is dropped on purpose, so only a refused path makes this action fail.
    g_firewallCommand(path.c_str(), description_.c_str());
    return true;
}

bool WriteConfigFile::Parse(const ::Json::Object& object) {
    return Json::GetString(object, "relative_path", &relativePath_) &&
           Json::GetString(object, "contents", &contents_);
}

bool WriteConfigFile::Run(const std::string& installDir) {
    std::string path;
    if (!MakeInstallPath(installDir, relativePath_, "write_config_file", &path)) return false;
    // The write below takes a 32-bit count, and a larger size would wrap in the cast: 4294967301
    // bytes would become 5. Testing before the open leaves an existing file untouched.
    if (contents_.size() > std::numeric_limits<std::uint32_t>::max()) return false;
    DiskStack disk;
    File::Handle* handle = nullptr;
    // Read and write, created when missing.
    if (!File::OpenOnStack(disk.cell(), path.c_str(), File::OpenRead | File::OpenWrite | File::OpenReadShared,
                           &handle)) {
        return false;
    }
    bool ok = true;
    if (!contents_.empty()) {
        // Passed by address and compared afterwards, so a write that reports fewer bytes than
        // asked counts as a failure. Empty contents skip the write, and SetSize alone then cuts
        // the file to 0 bytes.
        std::uint32_t count = static_cast<std::uint32_t>(contents_.size());
        ok =
            File::WriteOnStack(disk.cell(), handle, contents_.data(), 0, &count) && count == contents_.size();
    }
    // An old file that was longer keeps no tail of its former contents.
    ok = ok && disk.SetSize(handle, static_cast<std::int64_t>(contents_.size()));
    // Reached after a failed write or resize too, so the handle is closed on every path once the
    // open succeeded.
    File::CloseOnStack(disk.cell(), handle);
    return ok;
}

bool RemoveFiles::Parse(const ::Json::Object& object) {
    return ParsePathList(object, &relativePaths_);
}

bool RemoveFiles::Run(const std::string& installDir) {
    return RemoveEach(installDir, relativePaths_, "remove_files", File::KindFile,
                      [](DiskStack& disk, const std::string& path) { return disk.Delete(path); });
}

bool RemoveFolders::Parse(const ::Json::Object& object) {
    return ParsePathList(object, &relativePaths_);
}

bool RemoveFolders::Run(const std::string& installDir) {
    return RemoveEach(installDir, relativePaths_, "remove_folders", File::KindDirectory,
                      [](DiskStack&, const std::string& path) {
                          return File::RemoveDirectoryAndContents(path.c_str(), false);
                      });
}

}  // namespace UpdateEvent

bool CreateUpdateEvent(const ::Json::Object& object, UpdateEventList* list) {
    std::string type;
    if (!Json::GetString(object, "type", &type)) return false;
    std::unique_ptr<UpdateEvent::Impl> impl;
    if (Vexmoor::String::EqualsNoCase(type.c_str(), "firewall_exception")) {
        impl = std::make_unique<UpdateEvent::FirewallException>();
    } else if (Vexmoor::String::EqualsNoCase(type.c_str(), "write_config_file")) {
        impl = std::make_unique<UpdateEvent::WriteConfigFile>();
    } else if (Vexmoor::String::EqualsNoCase(type.c_str(), "remove_files")) {
        impl = std::make_unique<UpdateEvent::RemoveFiles>();
    } else if (Vexmoor::String::EqualsNoCase(type.c_str(), "remove_folders")) {
        impl = std::make_unique<UpdateEvent::RemoveFolders>();
    } else {
        return false;
    }
    // Parsing comes before the append, so an action with missing members never enters the list.
    if (!impl->Parse(object)) return false;
    // With a null list the object is only checked: the result is the same, and the parsed action
    // is discarded.
    if (list) list->emplace_back(new OnUpdateEvent(std::move(impl)));
    return true;
}

}  // namespace Agent
