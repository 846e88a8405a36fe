// The Bootstrapper's locale readers over any contents. The first byte picks the reader; the rest
// is the content: 0 "Launcher.db" beside the setup application, 1 "Launcher.db" inside the tome
// beside it, 2 the tome itself, 3 "ProductLocale.txt" inside the game's core data archive, 4 that
// archive itself. Whatever a reader takes must be four ASCII letters.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "Bootstrapper/Setup/BootstrapperExceptions.h"
#include "Bootstrapper/Setup/Locator.h"
#include "Bootstrapper/Setup/ProductConfig.h"
#include "FuzzScratch.h"
#include "Packages/Pakvane/SFileWrite.h"

namespace {

namespace P = Vexmoor::Pakvane;

// Replaces any earlier file at the path. The stream is a temporary, so it is flushed and closed
// when the statement ends, before a reader opens the file.
void WriteRaw(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Builds a well-formed archive holding one file, so the fuzzed bytes reach the reader of that file
// instead of stopping at the archive's own format.
bool WriteArchive(const std::string& path, const char* name, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    P::ArchiveCreateParams params;
    uint64_t archive = 0;
    if (!P::SFileCreateArchive(path.c_str(), &archive, &params)) return false;
    P::SFileHandle file = nullptr;
    bool ok = P::SFileCreateFile(archive, name, uint32_t(bytes.size()), 0, &file);
    if (ok) ok = P::SFileWriteFile(file, bytes.data(), uint32_t(bytes.size())) && P::SFileCloseFile(file);
    // The close comes first so that && cannot skip it: the archive is closed even when adding the
    // file failed, and that failure still makes the result false.
    return P::SFileCloseArchive(archive) && ok;
}

void Check(const std::string& locale) {
    if (!Bootstrapper::IsLocaleText(locale)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no byte to pick a reader, and size - 1 below would wrap around.
    if (size == 0 || size > (1u << 16)) return 0;
    const std::string& scratch = Fuzz::Scratch("vexmoor-bootstrapper-locale-fuzz");
    if (scratch.empty()) return 0;
    const std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string disc = scratch + "/Disc";
    std::error_code ignored;
    // A file left by the previous input could answer for this one, such as a loose "Launcher.db"
    // when the tome is meant to be read.
    std::filesystem::remove_all(disc, ignored);
    std::filesystem::create_directories(disc + "/Setup.app/Contents");

    // Any byte picks a reader: 7 gives 2, the raw tome.
    const int reader = data[0] % 5;
    if (reader <= 2) {
        if (reader == 0) WriteRaw(disc + "/Launcher.db", content);
        if (reader == 1 && !WriteArchive(disc + "/Installer Tome 1.PKV", "Launcher.db", content)) return 0;
        if (reader == 2) WriteRaw(disc + "/Installer Tome 1.PKV", content);
        Bootstrapper::Locator locator(disc + "/Setup.app");
        locator.SetOrvalisFolder(scratch + "/Orvalis");
        try {
            locator.Resolve();
            Check(locator.GetLocale());
            // A tag taken from the content must hold no path separator or line feed.
            if (locator.GetProductTag().find_first_of("/\n\\") != std::string::npos) __builtin_trap();
        } catch (const Bootstrapper::OpenFileException&) {
        }
        return 0;
    }
    const std::string archive = disc + "/Game/Mods/Core.TX2Mod/Base.TX2Data";
    if (reader == 3 && !WriteArchive(archive, "ProductLocale.txt", content)) return 0;
    if (reader == 4) WriteRaw(archive, content);
    // Checked even when the archive is unreadable, so the reader must return a well-formed locale
    // then too.
    Check(Bootstrapper::ReadProductLocale((disc + "/Game").c_str()));
    return 0;
}
