// The game stub "Tharvex II": starts the newest installed build of the game, or hands its command
// line to the game already running.
// The room Main/ holds main, the global allocation operators on the Core's tagged heap with its
// static anchor, and the GL layer's start (after the Core's anchor, before main; joined at exit).
#include "Core/Runtime/Log/CLog.h"
#include "GameStub/Launch/IpcBlock.h"
#include "GameStub/Launch/StubApplication.h"

int main(int argc, char** argv) {
    // Report files of several game processes are told apart by the launch layer's instance number.
    ReportSetInstanceSource(&GameStub::IpcInstanceNumber);
    return GameStub::StubMain(argc, argv);
}
