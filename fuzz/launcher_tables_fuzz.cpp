// The launcher's readers of outside text: a game's settings files, versions and hexadecimal
// numbers, and the single-instance channel's message lines.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "FuzzScratch.h"
#include "Launcher/Core/CfgSettings.h"
#include "Platform/AppKit/InstanceChannel.h"
#include "Shared/Numeric/Numeric.h"
#include "Shared/Version/Quad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);

    // Settings texts: every key and value stays inside its 200 bytes.
    char key[200], value[200];
    for (const char* at = text.c_str(); (at = Kestrin::CfgSettings::ParseSetLine(at, key, value)) != nullptr;)
        if (std::strlen(key) > 199 || std::strlen(value) > 199) __builtin_trap();

    // A whole settings file, loaded and written back.
    const std::string& game = Fuzz::Scratch("launcher_tables_fuzz");
    if (!game.empty()) {
        std::filesystem::create_directories(game + "/Cfg");
        if (FILE* file = std::fopen((game + "/Cfg/RunOnce_Launcher.cfg").c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
        Kestrin::CfgSettings settings(game);
        char found[100];
        settings.GetValue("gxApi", found);
        settings.WriteRunOnce();
    }

    const Quad quad = Quad::Parse(text);
    if (!quad.IsValid() && quad.ToString() != "-1.-1.-1.-1") __builtin_trap();
    Numeric::HexToUInt64(text);

    std::string buffer = text;
    std::string line;
    bool refused = false;
    while (Vexmoor::Platform::AppKit::TakeChannelLine(&buffer, &line, &refused))
        if (line.size() > Vexmoor::Platform::AppKit::kLongestChannelMessage) __builtin_trap();
    return 0;
}
