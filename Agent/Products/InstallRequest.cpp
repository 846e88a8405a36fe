/*
 * Turns the JSON body of an install request into an InstallRequest in one pass, choosing by JSON
 * type first and by name second. The install folder goes through NormalizeInstallDir; the other
 * strings are stored as they came. An absent member leaves its field at the default, and Read
 * reports no failure.
 */
#include "Agent/Products/InstallRequest.h"

#include <strings.h>

#include <algorithm>

namespace Agent {

std::string InstallRequest::NormalizeInstallDir(std::string folder) {
    // The cut comes before the trailing slash is dropped, so a slash that the cut leaves at the
    // end goes too. "a\b\" becomes "a/b", and "a//" becomes "a/".
    std::replace(folder.begin(), folder.end(), '\\', '/');
    if (folder.size() > 1023) folder.resize(1023);
    // "/" stays itself: emptied, it would name no folder and skip the folder checks.
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

InstallRequest InstallRequest::Read(const ::Json::Object& body) {
    InstallRequest request;
    for (const ::Json::Member& member : body) {
        const char* name = member.name.c_str();
        const ::Json::Element& value = member.value;
        if (value.IsString()) {
            const std::string& text = value.AsString();
            if (strcasecmp(name, "uid") == 0)
                request.uid = text;
            else if (strcasecmp(name, "install_dir") == 0)
                request.installDir = NormalizeInstallDir(text);
            else if (strcasecmp(name, "blob_url") == 0)
                request.blobUrl = text;
            else if (strcasecmp(name, "instructions_patch_url") == 0)
                request.instructionsPatchUrl = text;
            else if (strcasecmp(name, "instructions_product") == 0)
                request.instructionsProduct = text;
        } else if (value.IsArray() && strcasecmp(name, "instructions_dataset") == 0) {
            // A repeated member replaces the earlier list instead of extending it.
            request.instructionsDataset.clear();
            for (const ::Json::Element& element : value.AsArray())
                if (element.IsString()) request.instructionsDataset.push_back(element.AsString());
        } else if (value.IsBoolean() && strcasecmp(name, "force_install") == 0) {
            request.forceInstall = value.AsBoolean();
        }
    }
    return request;
}

}  // namespace Agent
