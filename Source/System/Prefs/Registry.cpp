// The registry cache, the reading of preference files and the flush that rewrites them.
#include "System/Prefs/Registry.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "Platform/Foundation/Alias.h"
#include "System/File/File.h"
#include "System/File/FileError.h"
#include "System/File/FileTypes.h"
#include "System/Prefs/PrefsFolders.h"

namespace Vexmoor::Registry {
namespace {

// Buffers handed to BuildPaths must have this size. snprintf cuts longer text to 1023 characters
// and a terminator.
constexpr size_t kPathSize = 1024;
constexpr size_t kMaxHeaderKey = 16383;

// Makes keys that differ only in case one entry, which keeps the spelling it was first inserted
// with. strcasecmp stops at a NUL byte, so a key holding one would equal its own beginning;
// KeyWritesBack keeps such keys out.
struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

// One cached setting. TypeEmpty marks an entry that was deleted or could not be read: the getters
// refuse it and Flush writes no record for it.
struct Value {
    int32_t type = TypeEmpty;
    int32_t integer = 0;
    std::vector<uint8_t> data;  // a string keeps its terminator

    void Clear() {
        type = TypeEmpty;
        integer = 0;
        data.clear();
        data.shrink_to_fit();
    }
};

using ValueCache = std::map<std::string, Value, CaseLess>;
using LoadedFiles = std::set<std::string, CaseLess>;

// Holds values of all roots, keyed by full key. A std::map does not move its elements, so the
// pointers FindValue returns stay valid until Flush clears the cache. Access is not locked.
ValueCache& Cache() {
    static ValueCache cache;
    return cache;
}

// Paths already read since the last Flush. A missing file is entered too, so it is tried once and
// not on each lookup.
LoadedFiles& Loaded() {
    static LoadedFiles files;
    return files;
}

// The service flag wins when both are set, and neither means the current user. The names must keep
// different first letters, because RootFolder and Flush tell the roots apart by that letter alone.
const char* RootName(uint32_t flags) {
    if (flags & RootService) return "Orvalis";
    if (flags & RootLocalMachine) return "Local Machine";
    return "Current User";
}

// The folder and the part appended to it for a root, chosen by the root name's first letter.
bool RootFolder(char rootLetter, std::string* folder, const char** appended, mode_t* mode) {
    switch (rootLetter) {
        case 'C':
            *folder = Detail::PreferencesFolder();
            *appended = "";
            *mode = 0775;
            return true;
        case 'L':
            *folder = Detail::SharedUsersFolder();
            *appended = "/Vexmoor";
            *mode = 0755;  // shared, but only its owner may change other users' settings
            return true;
        case 'O':
            *folder = Detail::SharedUsersFolder();
            *appended = "/Orvalis";
            *mode = 0755;
            return true;
        default:
            return false;
    }
}

bool ValidName(const char* text) {
    return text && *text;
}

// Reads up to a line feed or the end of the file; keeps at most `limit` characters. Counts the line.
std::string ReadLine(FILE* f, int* lines, size_t limit = std::string::npos) {
    std::string line;
    int c;
    while ((c = fgetc(f)) != EOF && c != '\n') {
        if (line.size() < limit) line += static_cast<char>(c);
    }
    ++*lines;
    return line;
}

// A flush writes a key as C text up to its line feed: one with a NUL byte, or one cut short on
// reading, would come back as another key (and might take the place of one the file holds).
bool KeyWritesBack(const std::string& key) {
    return key.size() <= kMaxHeaderKey && key.find('\0') == std::string::npos;
}

// Text after the digits is ignored, so "12abc" gives 12. No digits, or a number outside 32 bits
// such as 2147483648, is refused and leaves out untouched.
bool ParseInt(const std::string& text, int32_t* out) {
    errno = 0;
    char* end = nullptr;
    const long long v = strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// Merges a file into the cache. A record is a type letter and key on one line and the value on the
// next: '#Current User\App\Width' followed by '640' gives an integer. A file that cannot be opened
// adds nothing.
void ReadPrefsFile(const std::string& path) {
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return;
    ValueCache& cache = Cache();
    int lines = 0;
    for (;;) {
        const int letter = fgetc(f);
        if (letter == EOF) break;
        // lines counts finished lines, so the header being read is one further; it is noted now
        // because ReadLine moves the counter.
        const int headerLine = lines + 1;
        // Keeping one character more than allowed lets KeyWritesBack notice a long key by its
        // size; the rest of the line is read and dropped.
        std::string key = ReadLine(f, &lines, kMaxHeaderKey + 1);
        // A key the cache holds already (the file lists it twice) keeps its first value; its value
        // line is still consumed so that headers and values stay paired. A refused key takes no
        // entry, so it cannot stand in for a key the file or the cache holds.
        Value* fresh = nullptr;
        if (!KeyWritesBack(key)) {
            File::ReportError(File::ErrorBadArgument, File::LevelFile,
                              "Prefs Read - Key cannot be written back - %s line %d", path.c_str(),
                              headerLine);
        } else if (auto [it, inserted] = cache.try_emplace(std::move(key)); inserted) {
            fresh = &it->second;
        }
        switch (letter) {
            case '$': {
                std::string text = DecodeValue(ReadLine(f, &lines));
                if (!fresh) break;
                fresh->type = TypeString;
                fresh->data.assign(text.begin(), text.end());
                // The terminator is not in the file; it is added so that a string read back has
                // the same form as one stored by SetString.
                fresh->data.push_back(0);
                break;
            }
            case '@': {
                std::string bytes = DecodeValue(ReadLine(f, &lines));
                if (!fresh) break;
                fresh->type = TypeBinary;
                fresh->data.assign(bytes.begin(), bytes.end());
                break;
            }
            case '#': {
                int32_t number = 0;
                // ReadLine stands to the left of the && so that the value line is consumed even
                // when fresh is null.
                if (ParseInt(ReadLine(f, &lines), &number) && fresh) {
                    fresh->type = TypeInteger;
                    fresh->integer = number;
                }
                break;
            }
            default:
                break;  // unknown record: the entry stays empty, reading goes on with the next line
        }
    }
    fclose(f);
}

// Looks in the cache, reads the file on the first miss for its path, then looks again. Values
// already cached win over the file's, since reading never replaces an entry.
Value* FindValue(const char* fullKey, const char* filePath) {
    ValueCache& cache = Cache();
    if (auto it = cache.find(fullKey); it != cache.end()) return &it->second;
    if (Loaded().insert(filePath).second) ReadPrefsFile(filePath);
    auto it = cache.find(fullKey);
    return it == cache.end() ? nullptr : &it->second;
}

// Going through FindValue loads the whole file before a new value is added. Without that, Flush
// would rewrite the file with the new value alone and lose the others.
Value* PrepareValue(const char* fullKey, const char* filePath) {
    if (Value* value = FindValue(fullKey, filePath)) {
        value->Clear();
        return value;
    }
    return &Cache()[fullKey];
}

// Returns a pointer into the cache, or null for an empty name, a refused key path or an unknown
// value. Do not hold it across a Flush.
Value* Lookup(const char* keyPath, const char* valueName, uint32_t flags) {
    if (!ValidName(keyPath) || !ValidName(valueName)) return nullptr;
    char fullKey[kPathSize];
    char filePath[kPathSize];
    if (!BuildPaths(keyPath, valueName, flags, fullKey, filePath)) return nullptr;
    return FindValue(fullKey, filePath);
}

// Returns an emptied entry, created if needed. The old value is gone at this point, so callers
// must check their arguments first and then set the type.
Value* Prepare(const char* keyPath, const char* valueName, uint32_t flags) {
    if (!ValidName(keyPath) || !ValidName(valueName)) return nullptr;
    char fullKey[kPathSize];
    char filePath[kPathSize];
    if (!BuildPaths(keyPath, valueName, flags, fullKey, filePath)) return nullptr;
    return PrepareValue(fullKey, filePath);
}

// The folder with its parents; it gets `mode` when this call made it (an existing folder keeps its
// own mode).
bool MakeDirectoryTree(const std::string& path, mode_t mode) {
    if (path.empty()) return false;
    if (File::IsDirectory(path.c_str())) return true;
    if (File::Exists(path.c_str()) != 0) return false;
    // The second IsDirectory accepts a folder that someone else created in the meantime.
    if (!File::CreateDirectoryTree(path.c_str(), true) && !File::IsDirectory(path.c_str())) return false;
    // chmod is not subject to the umask, which under 022 would turn 0775 into 0755 at creation.
    // Parents made on the way keep their own mode.
    chmod(path.c_str(), mode);
    return true;
}

// One file being rewritten by a flush: records go to a temporary file beside it, which replaces the
// old file only once it is complete, so a crash mid-flush leaves the old file whole.
struct PendingFile {
    std::string path;
    std::string tempPath;
    FILE* file = nullptr;
    // Decides the end in FinishPending: true replaces the old file, false removes it.
    bool written = false;
};

// Expects a name such as 'Current User\App': its first letter selects the folder and the part
// after the backslash names the file, giving the same path as BuildPaths. On failure file stays
// null, and FinishPending then leaves the disk alone.
void OpenPending(const std::string& name, PendingFile* pending) {
    const size_t slash = name.find('\\');
    std::string folder;
    const char* appended = "";
    mode_t mode = 0;
    if (!RootFolder(name[0], &folder, &appended, &mode) || folder.empty()) return;
    const std::string directory = folder + appended;
    if (!MakeDirectoryTree(directory, mode)) return;

    char path[kPathSize];
    snprintf(path, sizeof path, "%s/com.vexmoor.%s.prefs", directory.c_str(), name.c_str() + slash + 1);
    pending->path = path;
    pending->tempPath = pending->path + ".XXXXXX";
    // mkstemp replaces the X characters in place, so it needs a writable, terminated copy; the
    // real name is taken back afterwards.
    std::vector<char> pattern(pending->tempPath.begin(), pending->tempPath.end());
    pattern.push_back(0);
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return;
    pending->tempPath = pattern.data();
    struct stat st;
    // mkstemp creates the file for its owner alone (0600). The permissions of the file being
    // replaced are carried over, without the file-type bits, and a new file gets 0644.
    fchmod(fd, stat(path, &st) == 0 ? (st.st_mode & 07777) : 0644);
    pending->file = fdopen(fd, "w");
    if (!pending->file) {
        // fdopen takes over the descriptor only on success, so here it must still be closed.
        close(fd);
        unlink(pending->tempPath.c_str());
    }
}

// Writes the form ReadPrefsFile reads, with the same letters; a change to one needs the same
// change in the other.
void WriteRecord(FILE* f, const std::string& key, const Value& value) {
    switch (value.type) {
        case TypeInteger:
            fprintf(f, "%c%s\n%d\n", '#', key.c_str(), value.integer);
            break;
        case TypeString: {
            // The length stops before the terminator, which the reader adds again. The bound keeps
            // strnlen inside the data if there is none.
            const size_t length =
                value.data.empty()
                    ? 0
                    : strnlen(reinterpret_cast<const char*>(value.data.data()), value.data.size());
            fprintf(f, "%c%s\n%s\n", '$', key.c_str(), EncodeValue(value.data.data(), length).c_str());
            break;
        }
        case TypeBinary:
            fprintf(f, "%c%s\n%s\n", '@', key.c_str(),
                    EncodeValue(value.data.data(), value.data.size()).c_str());
            break;
        default:
            break;
    }
}

void FinishPending(PendingFile& pending) {
    if (!pending.file) return;
    bool ok = fflush(pending.file) == 0 && !ferror(pending.file);
    // The data must be on disk before the rename, or a crash could leave the new name pointing at
    // incomplete contents.
    ok = ok && fsync(fileno(pending.file)) == 0;
    // fclose stands first so that it runs even after an earlier failure; otherwise the stream
    // would leak.
    ok = (fclose(pending.file) == 0) && ok;
    if (!pending.written) {
        unlink(pending.tempPath.c_str());
        if (ok) File::Delete(pending.path.c_str());  // every value of the file was deleted
        return;
    }
    if (!ok || rename(pending.tempPath.c_str(), pending.path.c_str()) != 0) {
        unlink(pending.tempPath.c_str());  // the old file stays as it was
    }
}

}  // namespace

// Checks just the part before the first backslash, since it alone goes into a file name: a slash
// would lead to another folder and a NUL byte would cut the name short. 'App\a/b' passes because
// its first part is 'App'.
bool IsStorableKeyPath(std::string_view keyPath) {
    const std::string_view component = keyPath.substr(0, keyPath.find('\\'));
    return component.find('/') == std::string_view::npos && component.find('\0') == std::string_view::npos &&
           component != "..";
}

// Key path 'App\Window', value 'Width' and flags 0 give the key 'Current User\App\Window\Width'
// and a file ending in /com.vexmoor.App.prefs, so all subkeys of App share one file. keyPath must
// not be null; a refused path leaves both buffers as empty strings.
bool BuildPaths(const char* keyPath, const char* valueName, uint32_t flags, char* fullKey, char* filePath) {
    if (!IsStorableKeyPath(keyPath)) {
        fullKey[0] = 0;
        filePath[0] = 0;
        return false;
    }
    std::string folder;
    const char* appended = "";
    mode_t mode = 0;
    const char* root = RootName(flags);
    // The result needs no check: RootName returns names starting with C, L or O, which are the
    // letters RootFolder knows. The mode matters only when a folder is made.
    RootFolder(root[0], &folder, &appended, &mode);

    const char* end = strchr(keyPath, '\\');
    const std::string component = end ? std::string(keyPath, end) : std::string(keyPath);
    snprintf(fullKey, kPathSize, "%s\\%s\\%s", root, keyPath, valueName);
    snprintf(filePath, kPathSize, "%s%s/com.vexmoor.%s.prefs", folder.c_str(), appended, component.c_str());
    return true;
}

// The stored type must match; a string holding digits is not converted. out may be null to test
// for presence, and it is untouched on failure.
bool GetInt(const char* keyPath, const char* valueName, uint32_t flags, int32_t* out) {
    const Value* value = Lookup(keyPath, valueName, flags);
    if (!value || value->type != TypeInteger) return false;
    if (out) *out = value->integer;
    return true;
}

bool GetString(const char* keyPath, const char* valueName, uint32_t flags, char* buffer, size_t size) {
    const Value* value = Lookup(keyPath, valueName, flags);
    if (!value || value->type != TypeString) return false;
    if (buffer && size > 0) {
        const char* text = reinterpret_cast<const char*>(value->data.data());
        // Leaves room for the terminator: 'Hello' in a buffer of 4 becomes 'Hel', and the call
        // still answers true.
        const size_t length = strnlen(text, std::min(value->data.size(), size - 1));
        memcpy(buffer, text, length);
        buffer[length] = 0;
    }
    return true;
}

// Without a buffer, outLength receives the full stored length; with one, the number of bytes
// copied. For 10 stored bytes and a buffer of 4 it is 4.
bool GetBinary(const char* keyPath, const char* valueName, uint32_t flags, void* buffer, size_t size,
               size_t* outLength) {
    const Value* value = Lookup(keyPath, valueName, flags);
    if (!value || value->type != TypeBinary) return false;
    size_t length = value->data.size();
    if (buffer && size > 0) {
        length = std::min(length, size);
        memcpy(buffer, value->data.data(), length);
    }
    if (outLength) *outLength = length;
    return true;
}

bool GetAliasPath(const char* keyPath, const char* valueName, uint32_t flags, char* buffer, size_t size) {
    size_t length = 0;
    // The first call asks for the length alone, so that the vector can hold the whole alias.
    if (!GetBinary(keyPath, valueName, flags, nullptr, 0, &length)) return false;
    std::vector<uint8_t> data(length);
    if (length > 0 && !GetBinary(keyPath, valueName, flags, data.data(), data.size(), &length)) return false;
    const std::string path = Platform::Foundation::ResolveAlias(data.data(), data.size());
    if (path.empty()) return false;
    if (buffer && size > 0) {
        const size_t n = std::min(path.size(), size - 1);
        memcpy(buffer, path.data(), n);
        buffer[n] = 0;
    }
    return true;
}

bool SetInt(const char* keyPath, const char* valueName, uint32_t flags, int32_t integer) {
    Value* value = Prepare(keyPath, valueName, flags);
    if (!value) return false;
    value->type = TypeInteger;
    value->integer = integer;
    return true;
}

bool SetString(const char* keyPath, const char* valueName, uint32_t flags, const char* text) {
    // Refused before Prepare runs, so a null text leaves the stored value as it was.
    if (!text) return false;
    Value* value = Prepare(keyPath, valueName, flags);
    if (!value) return false;
    value->type = TypeString;
    value->data.assign(text, text + strlen(text) + 1);
    return true;
}

bool SetBinary(const char* keyPath, const char* valueName, uint32_t flags, const void* data, size_t length) {
    // Null is accepted with length 0 and stores an empty binary value, which is different from a
    // deleted one.
    if (!data && length > 0) return false;
    Value* value = Prepare(keyPath, valueName, flags);
    if (!value) return false;
    value->type = TypeBinary;
    const auto* bytes = static_cast<const uint8_t*>(data);
    value->data.assign(bytes, bytes + length);
    return true;
}

bool SetAliasPath(const char* keyPath, const char* valueName, uint32_t flags, const char* path) {
    if (!path) return false;
    // The alias is made before anything is stored, so a failure here keeps the old value.
    const std::vector<uint8_t> alias = Platform::Foundation::MakeAlias(path);
    if (alias.empty()) return false;
    return SetBinary(keyPath, valueName, flags, alias.data(), alias.size());
}

bool DeleteValue(const char* keyPath, const char* valueName, uint32_t flags) {
    if (!ValidName(keyPath) || !ValidName(valueName)) return false;
    char fullKey[kPathSize];
    char filePath[kPathSize];
    if (!BuildPaths(keyPath, valueName, flags, fullKey, filePath)) return false;
    if (auto it = Cache().find(fullKey); it != Cache().end()) it->second.Clear();
    return true;
}

bool DeleteKey(const char* keyPath, uint32_t flags) {
    if (!ValidName(keyPath)) return false;
    char prefix[kPathSize];
    char filePath[kPathSize];
    // The empty value name makes the prefix end in a backslash: 'Current User\App\' matches
    // 'Current User\App\Width' but not 'Current User\Apple\Width'.
    if (!BuildPaths(keyPath, "", flags, prefix, filePath)) return false;
    const size_t length = strlen(prefix);
    for (auto& [key, value] : Cache()) {
        if (strncasecmp(key.c_str(), prefix, length) == 0) value.Clear();
    }
    return true;
}

// Sorts the cached values into one pending file per root and component, writes the records,
// empties the cache and then puts the files in place. The next lookup reads from disk again.
void Flush() {
    // Keyed by "<root>\<component>" without regard to case, as the cache is.
    std::map<std::string, PendingFile, CaseLess> files;
    for (const auto& [key, value] : Cache()) {
        const size_t first = key.find('\\');
        if (first == std::string::npos) continue;
        const size_t second = key.find('\\', first + 1);
        if (second == std::string::npos) continue;
        // The first two parts name the file: 'Current User\App\Window\Width' belongs to 'Current
        // User\App'.
        const std::string name = key.substr(0, second);
        if (name[0] != 'C' && name[0] != 'L' && name[0] != 'O') continue;
        // A key read from a file names its own component: one that is no file of the folder stays
        // out of the flush.
        if (!IsStorableKeyPath(std::string_view(name).substr(first + 1))) continue;
        auto [it, fresh] = files.try_emplace(name);
        // Opened before the value's type is looked at, so a file whose values are all empty still
        // gets an entry and is removed by FinishPending.
        if (fresh) OpenPending(name, &it->second);
        PendingFile& pending = it->second;
        if (pending.file && value.type >= TypeInteger && value.type <= TypeBinary) {
            WriteRecord(pending.file, key, value);
            pending.written = true;
        }
    }
    // The records are already in the temporary streams, so the cache is no longer needed. Loaded
    // must be cleared with it, or FindValue would take the files as read and find nothing.
    Cache().clear();
    Loaded().clear();
    for (auto& [name, pending] : files) FinishPending(pending);
}

}  // namespace Vexmoor::Registry
