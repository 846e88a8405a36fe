// Test support for the sound room: Ogg fixtures (Vorbis encoded here, Theora made with ffmpeg),
// Qt resource files packed with rcc, and the in-memory output device.
#pragma once

#include <gtest/gtest.h>

#include <QResource>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Carbon/MemoryDevice.h"
#include "Shared/OggConverter/testdata/OggTestEncoder.h"

namespace SoundTest {

namespace fs = std::filesystem;
using Vexmoor::Platform::Carbon::MemoryEvent;

inline fs::path MakeTempFolder(const std::string& tag) {
    std::string pattern = (fs::temp_directory_path() / ("sound-" + tag + "-XXXXXX")).string();
    const char* made = mkdtemp(pattern.data());
    return made ? fs::path(made) : fs::path();
}

inline void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline int Run(const std::string& command) {
    return std::system(command.c_str());
}

// A Theora file made by ffmpeg from its test sources: video "color=red" and, when audioSeconds > 0,
// a sine tone as Vorbis audio.
inline bool MakeTheora(const fs::path& out, const std::string& videoSource, double videoSeconds,
                       double audioSeconds = 0) {
    std::string command =
        std::string(FFMPEG_PROGRAM) + " -loglevel error -y -f lavfi -i '" + videoSource + "' ";
    if (audioSeconds > 0)
        command +=
            "-f lavfi -i 'sine=frequency=440:sample_rate=22050:duration=" + std::to_string(audioSeconds) +
            "' -c:a libvorbis -ac 1 ";
    command += "-t " + std::to_string(videoSeconds) + " -c:v libtheora '" + out.string() + "' </dev/null";
    return Run(command) == 0 && fs::exists(out);
}

// Packs files into a binary resource file with rcc and registers it: each (alias, path) becomes
// ":alias".
struct Resources {
    fs::path rccFile;
    bool registered = false;

    bool Pack(const fs::path& folder, const std::vector<std::pair<std::string, fs::path>>& files) {
        const fs::path qrc = folder / "sounds.qrc";
        {
            std::ofstream out(qrc);
            out << "<RCC><qresource prefix=\"/\">\n";
            for (const auto& [alias, path] : files)
                out << "<file alias=\"" << alias << "\">" << path.string() << "</file>\n";
            out << "</qresource></RCC>\n";
        }
        rccFile = folder / "sounds.rcc";
        if (Run(std::string(RCC_PROGRAM) + " -binary -no-compress '" + qrc.string() + "' -o '" +
                rccFile.string() + "'") != 0)
            return false;
        registered = QResource::registerResource(QString::fromStdString(rccFile.string()));
        return registered;
    }
    ~Resources() {
        if (registered) QResource::unregisterResource(QString::fromStdString(rccFile.string()));
    }
};

inline std::vector<MemoryEvent> Buffers(const std::vector<MemoryEvent>& events, uint32_t sink = 0) {
    std::vector<MemoryEvent> out;
    for (const MemoryEvent& e : events)
        if (e.kind == MemoryEvent::Kind::Buffer && (sink == 0 || e.sink == sink)) out.push_back(e);
    return out;
}

inline std::vector<uint32_t> VolumeLevels(const std::vector<MemoryEvent>& events) {
    std::vector<uint32_t> out;
    for (const MemoryEvent& e : events)
        if (e.kind == MemoryEvent::Kind::Volume) out.push_back(e.left);
    return out;
}

// Polls a condition every few milliseconds with a generous bound.
template <typename Condition>
bool Eventually(Condition condition, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace SoundTest
