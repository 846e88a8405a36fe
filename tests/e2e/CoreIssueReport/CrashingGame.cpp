// A game built with the Core as the stub is built (its allocation operators and static anchor),
// which crashes as its first argument says and installs nothing itself:
//   segv      a write through null in LevelFive, called by LevelFour ... LevelOne from main
//   abort     abort() in AbortHere
//   throw     an uncaught std::runtime_error thrown in ThrowHere
//   wait      writes "<pid>" to the file named by the second argument and waits for signals
// With "send" as a further argument the game turns on the sending of its reports, as a game that
// wants its crashes to reach the publisher does: the crash path then starts the issue reporter.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "Core/Runtime/Error/IssueReport.h"

volatile int* g_nowhere = nullptr;
volatile int g_keep = 0;

// Each level does something after its call, so that no call becomes a jump that leaves its
// caller's frame behind.
extern "C" {
__attribute__((noinline)) void LevelFive() {
    *g_nowhere = 1;
    g_keep = g_keep + 1;
}
__attribute__((noinline)) void LevelFour() {
    LevelFive();
    g_keep = g_keep + 1;
}
__attribute__((noinline)) void LevelThree() {
    LevelFour();
    g_keep = g_keep + 1;
}
__attribute__((noinline)) void LevelTwo() {
    LevelThree();
    g_keep = g_keep + 1;
}
__attribute__((noinline)) void LevelOne() {
    LevelTwo();
    g_keep = g_keep + 1;
}
__attribute__((noinline)) void AbortHere() {
    std::abort();
}
__attribute__((noinline)) void ThrowHere() {
    throw std::runtime_error("the save file is gone");
}
}

// Called through a pointer, so that main's calls are not moved out into a cold part of it.
void (*volatile g_crash)() = nullptr;

int main(int argc, char** argv) {
    const char* how = argc > 1 ? argv[1] : "";
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "send") == 0) IssueReportSetSending(true);
    if (std::strcmp(how, "segv") == 0) g_crash = &LevelOne;
    if (std::strcmp(how, "abort") == 0) g_crash = &AbortHere;
    if (std::strcmp(how, "throw") == 0) g_crash = &ThrowHere;
    if (g_crash) g_crash();
    if (std::strcmp(how, "wait") == 0 && argc > 2) {
        char temporary[4096];
        std::snprintf(temporary, sizeof temporary, "%s.tmp", argv[2]);
        if (FILE* file = std::fopen(temporary, "w")) {
            std::fprintf(file, "%d\n", int(getpid()));
            std::fclose(file);
            std::rename(temporary, argv[2]);
        }
        for (;;) pause();
    }
    return g_keep;
}
