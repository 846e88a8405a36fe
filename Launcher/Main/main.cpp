#include "Launcher/Main/Entry.h"

int main(int argc, char** argv) {
    return Kestrin::LauncherEntry(argc, argv);
}
