// Test support of the file layer: a spying archive-call table that writes one line per call and
// hands the call on to the real library (unless a test makes it fail), and archives made by the
// library's own writer in a temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Core/Runtime/File/ArchiveCalls.h"
#include "Packages/Pakvane/PakvaneSettings.h"
#include "Packages/Pakvane/SFileWrite.h"

namespace FileTest {

namespace P = Vexmoor::Pakvane;

inline std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}
// Set to make the next calls of that kind fail with the given library error.
struct Failures {
    int open = 0;
    int create = 0;
    int write = 0;
    bool locateInArchive = false;  // the lookup answers "in an archive", namely this one:
    uint64_t locateArchive = 0;
    // Called for writes in place of the library (the data may not be readable memory).
    std::function<bool(uint32_t count)> writeStandIn;
};
inline Failures& Fail() {
    static Failures f;
    return f;
}

inline std::string Hex(uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

inline const FileArchiveCalls& Real() {
    return FileLibraryCalls();
}

inline const FileArchiveCalls kSpy = {
    [](uint64_t a, const char* n, FileSearchMode m, ArchiveFile* out) {
        Log().push_back("open " + Hex(a) + " " + n + " " + std::to_string(m));
        if (Fail().open) {
            *out = nullptr;
            P::SFileSetLastError(Fail().open);
            return false;
        }
        return Real().openFile(a, n, m, out);
    },
    [](uint64_t a, const char* n, FileSearchMode m, uint64_t* out) {
        Log().push_back("locate " + Hex(a) + " " + n + " " + std::to_string(m));
        if (Fail().locateInArchive) {
            *out = Fail().locateArchive;
            return 1;
        }
        return Real().locateFile(a, n, m, out);
    },
    [](uint64_t a, const char* n, uint32_t size, uint32_t flags, ArchiveFile* out) {
        Log().push_back("create " + Hex(a) + " " + n + " " + std::to_string(size) + " " +
                        std::to_string(flags));
        if (Fail().create) {
            *out = nullptr;
            P::SFileSetLastError(Fail().create);
            return false;
        }
        return Real().createFile(a, n, size, flags, out);
    },
    [](uint64_t a, const char* n, uint32_t flags) {
        Log().push_back("delete " + Hex(a) + " " + n + " " + std::to_string(flags));
        return Real().deleteFile(a, n, flags);
    },
    [](ArchiveFile f, void* b, uint32_t count, uint32_t* read) { return Real().readFile(f, b, count, read); },
    [](ArchiveFile f, const void* d, uint32_t count) {
        Log().push_back("write " + std::to_string(count));
        if (Fail().writeStandIn) return Fail().writeStandIn(count);
        if (Fail().write) {
            P::SFileSetLastError(Fail().write);
            return false;
        }
        return Real().writeFile(f, d, count);
    },
    [](ArchiveFile f, int64_t offset, int origin) { return Real().setFilePointer(f, offset, origin); },
    [](ArchiveFile f) {
        Log().push_back("closeFile");
        return Real().closeFile(f);
    },
    [](uint64_t a) {
        Log().push_back("closeArchive " + Hex(a));
        return Real().closeArchive(a);
    },
    [](ArchiveFile f, char* b, uint32_t size) { return Real().getFileName(f, b, size); },
    [](ArchiveFile f) { return Real().getFileArchive(f); },
    [](ArchiveFile f) { return Real().getFileSourceArchive(f); },
    [](ArchiveFile f, uint8_t out[16]) { return Real().getFileMD5(f, out); },
    [](char* b, uint32_t size) { return Real().getBasePath(b, size); },
    [](uint64_t a) { return Real().getArchiveUserValue(a); },
    [](uint64_t a, void* v) {
        Log().push_back(std::string("setUserValue ") + Hex(a) + (v ? " source" : " null"));
        return Real().setArchiveUserValue(a, v);
    },
    []() { return Real().getLastError(); },
};

// Puts the spy in place for the scope; the log and the failures start empty.
class SpyScope {
public:
    SpyScope() {
        Log().clear();
        Fail() = Failures();
        previous_ = FileSetArchiveCalls(&kSpy);
    }
    ~SpyScope() {
        FileSetArchiveCalls(previous_);
        Fail() = Failures();
    }
    SpyScope(const SpyScope&) = delete;
    SpyScope& operator=(const SpyScope&) = delete;

private:
    const FileArchiveCalls* previous_;
};

// A temporary folder, the library's base folder and the working folder while the fixture runs;
// the archives it makes are closed at the end.
class FileLayerTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "corefileXXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        char base[1024] = {};
        P::SFileGetBasePath(base, sizeof base);
        oldBase_ = base;
        P::SFileSetBasePath((dir_ + "/").c_str());
        oldCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        for (uint64_t h : archives_) P::SFileCloseArchive(h);
        std::filesystem::current_path(oldCwd_);
        P::SFileSetBasePath(oldBase_.c_str());
        std::filesystem::remove_all(dir_);
    }

    // A writable archive made by the library's writer, holding the files; open until the end.
    uint64_t MakeArchive(const std::string& name,
                         const std::vector<std::pair<std::string, std::string>>& files,
                         int32_t priority = 10) {
        uint64_t h = 0;
        const std::string path = dir_ + "/" + name;
        EXPECT_TRUE(P::SFileCreateArchiveOnPath(path.c_str(), priority, 0, &h, nullptr)) << path;
        for (const auto& [file, bytes] : files) {
            P::SFileHandle f = nullptr;
            EXPECT_TRUE(P::SFileCreateFile(h, file.c_str(), uint32_t(bytes.size()), 0x200, &f)) << file;
            EXPECT_TRUE(P::SFileWriteFile(f, bytes.data(), uint32_t(bytes.size())));
            P::SFileCloseFile(f);
        }
        archives_.push_back(h);
        return h;
    }
    void Forget(uint64_t archive) {
        for (uint64_t& h : archives_)
            if (h == archive) h = 0;
    }

    // The whole of a file the library finds in that archive (0: all); nullopt-like "<none>".
    static std::string ReadArchived(uint64_t archive, const char* name) {
        P::SFileHandle f = nullptr;
        if (!P::SFileOpenFileEx(archive, name, nullptr, 0, &f, nullptr, -1)) return "<none>";
        std::string bytes(size_t(std::max<int64_t>(P::SFileGetFileSize(f), 0)), '\0');
        uint32_t got = 0;
        const bool ok = bytes.empty() || P::SFileReadFile(f, bytes.data(), uint32_t(bytes.size()), &got);
        P::SFileCloseFile(f);
        return ok ? bytes : "<unreadable>";
    }
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return "<none>";
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string dir_;
    std::string oldBase_;
    std::filesystem::path oldCwd_;
    std::vector<uint64_t> archives_;
};

}  // namespace FileTest
