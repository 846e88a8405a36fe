#include "Agent/AgentInstaller/Source/Jobs/InterleavedMD5List.h"

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Packages/Pakvane/SFile.h"

using namespace Vexmoor::Pakvane;

namespace {

constexpr uint32_t kHeaderSize = 12;
constexpr uint32_t kEntryHeaderSize = 12;
constexpr uint32_t kDigestSize = 16;

struct MD5ListStore {
    std::map<uint32_t, MD5ListEntry> entries;
    std::vector<uint8_t> buffer;

    void Clear() {
        entries.clear();
        std::vector<uint8_t>().swap(buffer);
    }
};

MD5ListStore& Store() {
    static MD5ListStore store;
    return store;
}

uint32_t ReadLittle32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

struct FileCloser {
    void operator()(FileCell* file) const { SFileCloseFile(file); }
};

bool ReadExactly(SFileHandle file, uint8_t* buffer, uint32_t count) {
    uint32_t read = 0;
    return SFileReadFile(file, buffer, count, &read) && read == count;
}

}  // namespace

std::string GetMD5ListAlternativeName(const std::string& listName) {
    static const char* const kPairs[][2] = {
        {"expansion1-speech-zhTW-md5.lst", "expansion1-speech2-zhTW-md5.lst"},
        {"expansion2-speech-zhTW-md5.lst", "expansion2-speech2-zhTW-md5.lst"},
        {"expansion3-speech-zhTW-md5.lst", "expansion3-speech2-zhTW-md5.lst"},
        {"speech-zhTW-md5.lst", "speech2-zhTW-md5.lst"},
    };
    for (const auto& pair : kPairs)
        if (listName == pair[0]) return pair[1];
    return {};
}

InstallerStatus LoadMD5List(uint64_t archive, const std::string& listName) {
    MD5ListStore& store = Store();
    store.Clear();

    SFileHandle opened = nullptr;
    if (!SFileOpenFile(archive, listName.c_str(), 0, &opened)) {
        const std::string alternative = GetMD5ListAlternativeName(listName);
        if (alternative.empty() || !SFileOpenFile(archive, alternative.c_str(), 0, &opened)) return {};
    }
    std::unique_ptr<FileCell, FileCloser> file(opened);

    uint8_t header[kHeaderSize];
    if (!ReadExactly(file.get(), header, kHeaderSize))
        return InstallerStatus(
            kSeverityError,
            InstallerUtil::FormatLocalized("{CouldntOpenFile%s} (ReadInterleavedMD5List-Header)", listName));
    const uint64_t entryCount = ReadLittle32(header + 4);
    const uint64_t digestCount = ReadLittle32(header + 8);
    const uint64_t bodySize = entryCount * kEntryHeaderSize + digestCount * kDigestSize;

    // The counts come from the file: they must fit in it before anything is allocated for them.
    const int64_t fileSize = SFileGetFileSize(file.get());
    const InstallerStatus shortBody(
        kSeverityError,
        InstallerUtil::FormatLocalized("{CouldntOpenFile%s} (ReadInterleavedMD5List-MD5 Count)", listName));
    if (fileSize < 0 || bodySize > uint64_t(fileSize) - kHeaderSize || bodySize > UINT32_MAX)
        return shortBody;
    store.buffer.resize(size_t(bodySize));
    if (bodySize != 0 && !ReadExactly(file.get(), store.buffer.data(), uint32_t(bodySize))) {
        store.Clear();
        return shortBody;
    }
    file.reset();

    // Walk while digests remain, never past the body: entries the counts do not cover end it.
    const uint8_t* const begin = store.buffer.data();
    const size_t size = store.buffer.size();
    size_t at = 0;
    uint64_t digestsSeen = 0;
    while (digestsSeen < digestCount && size - at >= kEntryHeaderSize) {
        const uint32_t key = ReadLittle32(begin + at);
        const uint32_t count = ReadLittle32(begin + at + 8);
        const uint64_t length = uint64_t(count) * kDigestSize;
        if (length > size - at - kEntryHeaderSize) break;
        store.entries.emplace(key, MD5ListEntry{count, begin + at + kEntryHeaderSize});
        digestsSeen += count;
        at += kEntryHeaderSize + size_t(length);
    }
    return {};
}

MD5ListEntry GetMD5List(uint32_t key) {
    const auto& entries = Store().entries;
    const auto found = entries.find(key);
    return found == entries.end() ? MD5ListEntry{} : found->second;
}

uint32_t GetMD5ListSize(uint32_t key) {
    if (Store().entries.empty()) return 0;
    return GetMD5List(key).count * kDigestSize;
}

void ClearMD5List() {
    Store().Clear();
}
