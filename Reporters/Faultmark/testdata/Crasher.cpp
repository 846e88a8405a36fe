// A program that crashes with the core's crash handling in place, so that the Faultmark bundle in
// the folder it is given is started with the crash log; it crashes in LevelFive, called by LevelFour
// ... LevelOne from main. Usage: FaultmarkCrasher FOLDER
#include <sys/stat.h>

#include <string>

#include "System/Debug/StackCrawl.h"
#include "System/File/File.h"

using namespace System_StackCrawl;

volatile int* g_nowhere = nullptr;
volatile int g_keep = 0;

// Five calls deep; each level keeps its own frame (a call after the write, work after each call, so
// that no call becomes a jump).
extern "C" {
__attribute__((noinline)) void Keep() {
    g_keep = g_keep + 1;
}
__attribute__((noinline)) void LevelFive() {
    *g_nowhere = 1;
    Keep();
    g_keep = g_keep + 1;
}
__attribute__((noinline)) void LevelFour() {
    LevelFive();
    Keep();
}
__attribute__((noinline)) void LevelThree() {
    LevelFour();
    Keep();
}
__attribute__((noinline)) void LevelTwo() {
    LevelThree();
    Keep();
}
__attribute__((noinline)) void LevelOne() {
    LevelTwo();
    Keep();
}
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string folder = argv[1];
    // Hermetic preferences, and an application bundle of its own beside the reporter.
    Vexmoor::File::SetFolderRoot((folder + "/root").c_str());
    ::mkdir((folder + "/app").c_str(), 0755);
    SetApplicationBundlePath((folder + "/app/Crasher.app").c_str());
    ReporterConfig config;
    InitReporterConfig(&config, "Vexmoor Crasher", 19150011, 1);
    const char* names[] = {"Faultmark.app"};
    FindReporterApp(&config, names, 1, folder.c_str());
    if (config.reporterPath[0] == 0) return 3;
    InstallCrashHandler(&config);
    LevelOne();
    return g_keep;
}
