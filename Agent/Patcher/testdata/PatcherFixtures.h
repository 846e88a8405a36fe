// Archives for the patcher's tests, written by the archive library's own writer: plain files,
// patch files, delete markers and "(patch_metadata)" texts, in a temporary folder.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"

namespace Agent::Testing {

using Bytes = std::vector<uint8_t>;

inline Bytes BytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

struct ArchiveEntry {
    std::string name;
    Bytes data;
    uint32_t flags = 0;    // block flags given to the writer (0x00100000: a patch file)
    bool deleted = false;  // a delete marker instead of a file
};

// Writes the entries into a new archive at path (its folder made); false when a step fails.
inline bool WriteArchive(const std::string& path, const std::vector<ArchiveEntry>& entries) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    uint64_t h = 0;
    Vexmoor::Pakvane::ArchiveCreateInfo info;
    if (!Vexmoor::Pakvane::SFileCreateArchiveOnPath(path.c_str(), 0, 0, &h, &info)) return false;
    bool ok = true;
    for (const ArchiveEntry& e : entries) {
        if (e.deleted) {
            ok = Vexmoor::Pakvane::SFileCreateDeleteMarker(h, e.name.c_str()) && ok;
            continue;
        }
        Vexmoor::Pakvane::SFileHandle f = nullptr;
        if (!Vexmoor::Pakvane::SFileCreateFile(h, e.name.c_str(), uint32_t(e.data.size()), e.flags, &f)) {
            ok = false;
            continue;
        }
        if (!e.data.empty())
            ok = Vexmoor::Pakvane::SFileWriteFile(f, e.data.data(), uint32_t(e.data.size())) && ok;
        ok = Vexmoor::Pakvane::SFileCloseFile(f) && ok;
    }
    return Vexmoor::Pakvane::SFileCloseArchive(h) && ok;
}

inline void WriteBytes(const std::string& path, const Bytes& data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

inline Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A folder of its own under /tmp, removed with its contents at the end.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "patcherXXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace Agent::Testing
