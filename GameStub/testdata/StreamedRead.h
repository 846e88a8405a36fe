// The test game's read of a streamed file, apart from its X11 code (whose macros the archive
// library's headers do not survive).
#pragma once

#include <string>

namespace GameStub::Testing {

// The bytes of `name` ('\'-separated) in the streamed archive "game/base.PKV" of the install folder,
// read through the streaming layer started on the folder's "game.mfil"; on failure empty, with
// `failure` saying why.
std::string ReadStreamed(const std::string& install, const std::string& name, std::string* failure);

}  // namespace GameStub::Testing
