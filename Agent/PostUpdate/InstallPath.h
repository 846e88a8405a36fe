// Paths named by a product description are relative to the product's install folder. They come
// from outside the Agent, so a path is used only when it stays inside that folder: no ".."
// component, no absolute path, no symbolic link that leads elsewhere.
#pragma once

#include <string>

namespace Agent::UpdateEvent {

enum class PathRefusal {
    None,
    NoInstallFolder,       // the product has no install folder
    Empty,                 // the path names the install folder itself
    Absolute,              // begins with a separator
    ParentComponent,       // holds a ".." component
    Malformed,             // holds a NUL character
    TooLong,               // the joined path does not fit 1024 bytes
    InstallFolderMissing,  // the install folder does not resolve
    Outside,               // a symbolic link leads out of the install folder (or does not resolve)
    UnknownRoot,           // the install folder is not one of the Agent's known roots
};

// What a refusal says in the log.
const char* DescribeRefusal(PathRefusal refusal);

// Joins the relative path onto the install folder (Vexmoor::File::MakePath, 1024 bytes) into
// *joined and answers why the result may not be used, or None. *joined is set only for None.
PathRefusal CheckInstallPath(const std::string& installDir, const std::string& relativePath,
                             std::string* joined);

// CheckInstallPath; a refusal is written to the errors log naming the action type and the path.
bool MakeInstallPath(const std::string& installDir, const std::string& relativePath, const char* action,
                     std::string* joined);

}  // namespace Agent::UpdateEvent
