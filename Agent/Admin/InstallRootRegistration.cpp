#include "Agent/Admin/InstallRootRegistration.h"

#include <algorithm>

#include "Agent/Admin/AdminCommand.h"
#include "Agent/Admin/AdminPaths.h"

namespace Agent::Admin {

std::string FormatInstallRootsRegistration(const std::vector<std::string>& folders) {
    ::Json::Array list;
    for (const std::string& folder : folders) list.emplace_back(folder);
    ::Json::Object parameters;
    parameters["folders"] = ::Json::Element(std::move(list));
    ::Json::Object object;
    object[kRegisterInstallRootsName] = ::Json::Element(std::move(parameters));
    return ::Json::Write(::Json::Element(std::move(object)));
}

bool ApplyInstallRootsRegistration(const ::Json::Object& body, bool* allAccepted) {
    if (body.Empty()) return false;
    const ::Json::Member& first = *body.begin();
    if (first.name != kRegisterInstallRootsName || !first.value.IsObject()) return false;
    bool accepted = true;
    ::Json::Array folders;
    if (!ReadArray(first.value.AsObject(), "folders", &folders)) accepted = false;
    std::vector<std::string> named;
    for (const ::Json::Element& folder : folders) {
        if (!folder.IsString() || RegisterInstallRoot(folder.AsString()) != RootRefusal::None) {
            accepted = false;
            continue;
        }
        std::string root = folder.AsString();
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        named.push_back(std::move(root));
    }
    // The list is the parent's whole set: a folder it no longer names holds no product now.
    for (const std::string& root : GetKnownRoots())
        if (std::find(named.begin(), named.end(), root) == named.end()) RemoveKnownRoot(root);
    if (allAccepted) *allAccepted = accepted;
    return true;
}

}  // namespace Agent::Admin
