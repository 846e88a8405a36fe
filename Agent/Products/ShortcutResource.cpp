#include "Agent/Products/ShortcutResource.h"

#include "Agent/Admin/AdminCommand.h"
#include "Agent/Database/DatabaseFile.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Options/AgentOptions.h"
#include "Agent/Products/GameResource.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "Agent/Util/Folders.h"
#include "System/File/File.h"

namespace Agent {

namespace {

constexpr int32_t kErrorNoUid = 2312;
constexpr int32_t kErrorNoProduct = 2421;
constexpr int32_t kErrorNotCreated = 2400;

namespace File = Vexmoor::File;

// The link in the folder of the kind (both kinds are the user's desktop on this platform).
std::string LinkPath(int kind, const std::string& name) {
    const std::string folder = Util::GetFolderPath(kind);
    if (folder.empty()) return {};
    char path[1024];
    File::MakePath(path, sizeof path, folder.c_str(), name.c_str());
    return path;
}

}  // namespace

bool CreateShortcutRootResource::CreateLink(const std::string& target, const std::string& link) {
    char folder[1024] = {};
    File::SplitPath(target.c_str(), folder, sizeof folder, nullptr, 0);
    // Only "done" counts: a declined request or a missing administrator Agent made no link.
    return Admin::CreateLink(target.c_str(), link.c_str(), "", folder, nullptr, nullptr) ==
           Admin::kResultDone;
}

std::string CreateShortcutRootResource::ShortcutName(const std::string& title) {
    std::string name = title;
    const size_t cut = name.find_first_of("*/:><|?\"\\");
    if (cut != std::string::npos) name.resize(cut);
    // Joined onto the desktop folder, these would name the folder itself or the one above it.
    if (name == "." || name == "..") return {};
    return name;
}

void CreateShortcutRootResource::OnPost(const RequestContext& context, JsonReply& reply) {
    reply.status = 200;
    std::string uid, title;
    if (context.body != nullptr && context.body->IsObject()) {
        Admin::ReadString(context.body->AsObject(), "uid", &uid);
        Admin::ReadString(context.body->AsObject(), "title", &title);
    }
    if (uid.empty()) {
        reply.status = 400;
        reply.object["error"] = ::Json::Element(kErrorNoUid);
        return;
    }
    ProductRef product = GetProductByUid(uid);
    if (!product) {
        reply.object["error"] = ::Json::Element(kErrorNoProduct);
        return;
    }
    const std::string name = ShortcutName(title);
    const std::string target = product->GetShortcutTargetPath();
    // The two kinds give one folder here; each is still its own link, as on other platforms.
    const std::string kind5 = name.empty() ? std::string() : LinkPath(5, name);
    const std::string kind4 = name.empty() ? std::string() : LinkPath(4, name);
    bool made = false;
    if (kind5.empty()) {
        LogOut(kAgentErrorsLog, "CreateShortcutRootResource - No shortcut name in the title \"%s\".\n",
               title.c_str());
    } else if (File::Exists(kind4.c_str()) != 0) {
        const bool atKind5 = File::Exists(kind5.c_str()) != 0;
        made = CreateLink(target, kind4);
        if (atKind5) made = CreateLink(target, kind5) && made;
    } else {
        made = CreateLink(target, kind5);
    }
    reply.object["error"] = ::Json::Element(made ? 0 : kErrorNotCreated);
}

namespace {

void MountCreateShortcutRoot() {
    if (GetAgentOptions().adminMode) return;
    NodeRef root = ResourceDatabase::Instance().Find(UriKey("/", true));
    auto* composite = dynamic_cast<CompositeResource*>(root.get());
    if (composite == nullptr || composite->GetChild(UriKey("createshortcut", true))) return;
    NodeRef shortcut(new CreateShortcutRootResource(UriKey("createshortcut", true)));
    composite->AddChild(shortcut.get());
}

const bool g_registered = [] {
    RegisterResourceType("createshortcut",
                         [](const UriKey& key) -> UriNode* { return new CreateShortcutRootResource(key); });
    AddResourceTreeBuilder(MountCreateShortcutRoot);
    return true;
}();

}  // namespace

}  // namespace Agent
