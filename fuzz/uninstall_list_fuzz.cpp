// A product's uninstall list, as a registration or a crafted ".agent.db" may hold it, through the
// administrator commands' path checks with the product's folder as the source root. In the
// target's scratch folder stand the product's folder A (with links into B, outside and to "/"),
// another product's folder B inside A's parent, and a folder outside both; A and B are known
// roots. In the input's text "@A", "@B", "@O" and "@H" stand for those folders and the home
// folder, so that the fuzzer reaches them. Commands are parsed and checked, never run: every
// path a check accepts must lie inside A with its links resolved and hold no part of B.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Agent/Admin/AdminCommand.h"
#include "Agent/Admin/AdminPaths.h"
#include "Agent/Admin/Commands/AdminCommands.h"
#include "Agent/Log/AgentLog.h"
#include "FuzzScratch.h"
#include "Shared/Json/Json.h"

namespace {

namespace fs = std::filesystem;
using namespace Agent::Admin;

struct Tree {
    std::string a, b, outside, realA, realB;
};

const Tree& Fixture() {
    static const Tree tree = [] {
        const std::string base = Fuzz::Scratch("vexmoor-uninstall-fuzz");
        Agent::SetLogFolder((base + "/logs").c_str());
        Tree t;
        t.a = base + "/games/A";
        t.b = base + "/games/B";
        t.outside = base + "/outside";
        std::error_code ignored;
        fs::create_directories(t.a + "/sub/deep", ignored);
        fs::create_directories(t.b + "/data", ignored);
        fs::create_directories(t.outside, ignored);
        std::ofstream(t.a + "/sub/file") << "a";
        std::ofstream(t.b + "/data/file") << "b";
        fs::create_directory_symlink(t.b, t.a + "/toB", ignored);
        fs::create_directory_symlink(t.outside, t.a + "/toOutside", ignored);
        fs::create_directory_symlink("/", t.a + "/toRoot", ignored);
        fs::create_directory_symlink("..", t.a + "/up", ignored);
        fs::create_symlink(t.b + "/data/file", t.a + "/sub/fileOfB", ignored);
        AddKnownRoot(t.a);
        AddKnownRoot(t.b);
        t.realA = fs::canonical(t.a, ignored).string();
        t.realB = fs::canonical(t.b, ignored).string();
        // Names a command of the commands' own file, so that the link keeps their registrations.
        CommandRef keep(new DeleteFileCommand);
        return t;
    }();
    return tree;
}

bool IsBelow(const std::string& path, const std::string& root) {
    return path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

std::string Replace(std::string text, const Tree& tree) {
    const char* home = std::getenv("HOME");
    const std::pair<std::string, std::string> names[] = {
        {"@A", tree.a}, {"@B", tree.b}, {"@O", tree.outside}, {"@H", home ? home : "/root"}};
    for (const auto& [name, folder] : names) {
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + folder.size()))
            text.replace(at, name.size(), folder);
    }
    return text;
}

// The paths a command would act on, each with whether its last component is followed.
std::vector<std::pair<std::string, bool>> PathsOf(BaseRemoteCommand* command) {
    if (auto* c = dynamic_cast<CreateFolderCommand*>(command)) return {{c->folderPath, true}};
    if (auto* c = dynamic_cast<FixFilePermissionsCommand*>(command)) return {{c->filePath, true}};
    if (auto* c = dynamic_cast<FixFolderPermissionsCommand*>(command)) return {{c->folderPath, true}};
    if (auto* c = dynamic_cast<PreallocateFileCommand*>(command)) return {{c->filePath, true}};
    if (auto* c = dynamic_cast<CreateLinkCommand*>(command)) return {{c->target, true}, {c->link, false}};
    if (auto* c = dynamic_cast<DeleteFolderCommand*>(command)) return {{c->folderPath, true}};
    if (auto* c = dynamic_cast<ExecuteBinaryCommand*>(command)) return {{c->programPath, true}};
    if (auto* c = dynamic_cast<MovePathCommand*>(command)) return {{c->oldPath, false}, {c->newPath, false}};
    if (auto* c = dynamic_cast<FixFileAttributesCommand*>(command)) return {{c->filePath, true}};
    if (auto* c = dynamic_cast<DeleteFileCommand*>(command)) return {{c->fileName, false}};
    return {};
}

// Where the check looks: the path with its links resolved, the last component kept as it stands
// when the command works on a link itself.
std::string Resolved(const std::string& path, bool resolveLast) {
    if (resolveLast) return ResolveExistingPart(path);
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    const std::string folder = ResolveExistingPart(slash == 0 ? "/" : path.substr(0, slash));
    if (folder.empty()) return {};
    return (folder == "/" ? "" : folder) + "/" + path.substr(slash + 1);
}

void Check(const ::Json::Element& element, const Tree& tree) {
    if (!element.IsObject() || element.AsObject().Empty()) return;
    ::Json::Object object = element.AsObject();
    // As the uninstall task does: the product's own folder, whatever the list says.
    if (object.begin()->value.IsObject())
        object.begin()->value.MakeObject()["source_root"] = ::Json::Element(tree.a);
    CommandRef command = CommandFromJson(object);
    if (!command) return;
    command->sourceRoot = tree.a;
    ScopedSourceRoot scope(command->sourceRoot);
    for (const auto& [path, resolveLast] : PathsOf(command.get())) {
        if (!IsInsideKnownRoots(path, resolveLast)) continue;
        const std::string resolved = Resolved(path, resolveLast);
        if (!IsBelow(resolved, tree.realA)) __builtin_trap();
        if (IsBelow(tree.realB, resolved)) __builtin_trap();
        RootMatch match;
        if (FindRootOf(path, &match) && match.resolved != tree.realA) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const Tree& tree = Fixture();
    if (tree.realA.empty()) return 0;
    const std::string text = Replace(std::string(reinterpret_cast<const char*>(data), size), tree);
    ::Json::Element list;
    if (!::Json::Parse(text, list)) return 0;
    if (list.IsArray()) {
        for (const ::Json::Element& element : list.AsArray()) Check(element, tree);
    } else {
        Check(list, tree);
    }
    return 0;
}
