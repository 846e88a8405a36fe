// A game that starts the plug-in and ends without stopping it: loads the framework with dlopen,
// initialises it, posts a value and an event, and then (as asked) unloads the library or not before
// it returns its status from main.
//   GameWithoutStop <framework> exit|unload <status>
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 4) return 100;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) return 101;
    using Call0 = int64_t (*)();
    using Call1 = int64_t (*)(int64_t);
    const auto initialize = reinterpret_cast<Call0>(dlsym(library, "TvAPMInitialize"));
    const auto setValue = reinterpret_cast<Call1>(dlsym(library, "TvAPMSetAPMValue"));
    const auto event = reinterpret_cast<Call0>(dlsym(library, "TvAPMOwnBaseUnderAttack"));
    if (!initialize || !setValue || !event) return 102;
    if (initialize() != 0) return 103;
    setValue(120);
    event();
    if (std::strcmp(argv[2], "unload") == 0 && dlclose(library) != 0) return 104;
    return std::atoi(argv[3]);
}
