// The game stub "Tharvex II": starts the newest installed build of the game, or hands its command
// line to the game already running.
#include "Core/Runtime/Log/CLog.h"
#include "GameStub/Launch/IpcBlock.h"
#include "GameStub/Launch/StubApplication.h"

int main(int argc, char** argv) {
    // Report files of several game processes are told apart by the launch layer's instance number.
    ReportSetInstanceSource(&GameStub::IpcInstanceNumber);
    return GameStub::StubMain(argc, argv);
}
