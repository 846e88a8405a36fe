// The game stub "Tharvex II": starts the newest installed build of the game, or hands its command
// line to the game already running.
#include "GameStub/Launch/StubApplication.h"

int main(int argc, char** argv) {
    return GameStub::StubMain(argc, argv);
}
