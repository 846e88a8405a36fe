// Where the game's folders are and which of its builds to start. An installed game is one folder
// holding the stub's bundle "Tharvex II.app" beside "Versions" (one "Base<n>/TX2.app" per build)
// and "Support".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace GameStub {

inline constexpr size_t kPathSize = 260;  // every path buffer of the launch, terminator included
inline constexpr char kGameApplication[] = "TX2.app";

// The stub's bundle path less its last component levels + 1 times (none for -1), then the name as a
// component and a trailing "/"; always answers 1. The installed game's folders are at level 0. A
// result that does not fit `kPathSize` bytes leaves `out` empty, as a cut path would name another
// folder.
int GetGameFolderPath(char out[kPathSize], int levels, const char* name);

// True when a file or folder exists at the path.
bool PathExists(const char* path);

// 1, with the build's application path in `out`, when found; else 0. build -1 asks for the newest.
int FindGameBuild(int build, const char* versionsPath, char out[kPathSize]);

// The newest build's application path among folder entries as the system listed them: names of at
// least 9 characters beginning "Base" in any case, valued by the digits after it (none: 0); a later
// entry wins a tie; only entries holding a "TX2.app" folder count. Empty when none does, or when
// the path would not fit `kPathSize` bytes.
std::string PickNewestBuild(const std::string& versionsPath, const std::vector<std::string>& entries);

}  // namespace GameStub
