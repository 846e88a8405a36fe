// Path text calls: separators, names, extensions, joining and splitting.
// They never touch the stack and never write past the given size.

#include <strings.h>

#include <cstring>

#include "System/File/File.h"

namespace Vexmoor::File {

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Bounded copy mapping each character through `map`; always terminated.
template <typename Map>
char* MapCopy(const char* source, char* buffer, std::int32_t size, Map map) {
    // A size of 0 leaves the buffer untouched, since not even the terminator would fit.
    if (!buffer || size <= 0) return buffer;
    if (!source) source = "";
    std::int32_t i = 0;
    // Slot i is written only after source[i] is read, so source and buffer may be the same array,
    // as in AddSourceRoot.
    for (; i < size - 1 && source[i]; ++i) buffer[i] = map(source[i]);
    buffer[i] = '\0';
    return buffer;
}

void BoundedCopy(char* out, std::int32_t size, const char* text) {
    MapCopy(text, out, size, [](char c) { return c; });
}

// Needs terminated text in out. The size is that of the whole buffer: with 3 of 8 bytes used the
// copy gets 5, room for four characters and the terminator.
void BoundedAppend(char* out, std::int32_t size, const char* text) {
    const std::size_t used = std::strlen(out);
    if (static_cast<std::int64_t>(used) >= size - 1) return;
    BoundedCopy(out + used, size - static_cast<std::int32_t>(used), text);
}

// NUL-terminated roots one after another; an empty root marks the end.
char SourceRoots[1024];
// Counts each root with its terminator, so it is the index of the end mark, where the next root is
// written.
std::size_t g_sourceRootsUsed = 0;

}  // namespace

char* PathToForwardSlashes(const char* source, char* buffer, std::int32_t size) {
    return MapCopy(source, buffer, size, [](char c) { return c == '\\' ? '/' : c; });
}

char* PathToBackSlashes(const char* source, char* buffer, std::int32_t size) {
    return MapCopy(source, buffer, size, [](char c) { return c == '/' ? '\\' : c; });
}

// The first separator met sets the kind for the rest, so a\b/c becomes a\b\c. Source and
// destination may be the same, which MakePath uses. Without a buffer the result is null.
char* NormalizeSeparators(const char* source, char* destination, std::int32_t size) {
    if (!destination || size <= 0) return nullptr;
    if (!source) source = "";
    char kind = 0;
    std::int32_t i = 0;
    for (; i < size - 1 && source[i]; ++i) {
        char c = source[i];
        if (IsSeparator(c)) {
            if (!kind) kind = c;
            c = kind;
        }
        destination[i] = c;
    }
    destination[i] = '\0';
    return destination;
}

// The result points into the path, so it lives as long as the path does. After a trailing
// separator it is the path's terminator, an empty name.
const char* GetFileName(const char* path) {
    if (!path) return "";
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (IsSeparator(*p)) name = p + 1;
    }
    return name;
}

const char* GetFileNamePart(const char* path) {
    return GetFileName(path);
}

// Searching from the name on keeps a dot in a directory out of it: dir.d/file has no extension.
// With no dot the result is the path's own terminator, so subtracting the path still gives a valid
// offset; a null path gives an unrelated empty string.
const char* GetExtensionDot(const char* path) {
    if (!path) return "";
    const char* name = GetFileName(path);
    const char* dot = std::strrchr(name, '.');
    return dot ? dot : name + std::strlen(name);
}

const char* GetExtension(const char* path) {
    const char* dot = GetExtensionDot(path);
    return *dot == '.' ? dot + 1 : dot;
}

// At most n characters are looked at, fewer if the text ends first. In ab/cd the slash has index
// 2, so n must be at least 3 to find it.
const char* FindSeparatorN(const char* path, std::int32_t n) {
    if (!path) return nullptr;
    for (std::int32_t i = 0; i < n && path[i]; ++i) {
        if (IsSeparator(path[i])) return path + i;
    }
    return nullptr;
}

const char* FindLastSeparator(const char* path, std::int32_t n) {
    if (!path) return nullptr;
    const char* last = nullptr;
    for (std::int32_t i = 0; i < n && path[i]; ++i) {
        if (IsSeparator(path[i])) last = path + i;
    }
    return last;
}

// A slash counts as invalid but a backslash does not, although the rest of these calls treat both
// as separators.
bool HasInvalidNameChars(const char* name) {
    return name && std::strpbrk(name, "*/:><|?\"") != nullptr;
}

void RemoveTrailingSeparator(char* path) {
    if (!path) return;
    const std::size_t length = std::strlen(path);
    if (length > 0 && IsSeparator(path[length - 1])) path[length - 1] = '\0';
}

void AddTrailingSeparator(char* path, std::int32_t size, char separator) {
    if (!path) return;
    if (separator == 0) {
        // Separator 0 means the kind the path already uses, taken from its first separator, or a
        // slash if it has none.
        const char* first = FindSeparatorN(path, INT32_MAX);
        separator = first ? *first : '/';
    }
    if (size < 2) return;
    const std::size_t length = std::strlen(path);
    if (length > 0 && IsSeparator(path[length - 1])) {
        path[length - 1] = separator;  // the same kind, or the other one replaced
        return;
    }
    // In a full buffer the separator replaces the last character: abc with size 4 gives index 2
    // and the result ab/.
    const std::size_t at =
        length < static_cast<std::size_t>(size - 2) ? length : static_cast<std::size_t>(size - 2);
    path[at] = separator;
    path[at + 1] = '\0';
}

void SplitPath(const char* path, char* directory, std::int32_t directorySize, char* name,
               std::int32_t nameSize) {
    if (!path) path = "";
    const char* file = GetFileName(path);
    if (directory && directorySize > 0) {
        // The name starts just after the last separator, so the directory keeps that separator,
        // and directory and name put together give the path again if neither was cut.
        const std::size_t length = static_cast<std::size_t>(file - path);
        const std::size_t kept = length < static_cast<std::size_t>(directorySize - 1)
                                     ? length
                                     : static_cast<std::size_t>(directorySize - 1);
        std::memcpy(directory, path, kept);
        directory[kept] = '\0';
    }
    if (name && nameSize > 0) BoundedCopy(name, nameSize, file);
}

void MakePath(char* buffer, std::int32_t size, const char* directory, const char* name) {
    if (!buffer || size <= 0) return;
    BoundedCopy(buffer, size, directory ? directory : "");
    // An empty directory gets no separator, so that a bare name stays relative.
    if (buffer[0]) AddTrailingSeparator(buffer, size, 0);
    if (name) {
        while (IsSeparator(*name)) ++name;
        BoundedAppend(buffer, size, name);
    }
    // Runs last because the name may bring the other kind of separator: a\x with y/z becomes
    // a\x\y\z.
    NormalizeSeparators(buffer, buffer, size);
}

void JoinPath(std::string* out, const char* directory, const char* name) {
    char buffer[1025];
    MakePath(buffer, sizeof buffer, directory, name);
    // Assigned only after the path is built, so directory and name may point into the string being
    // replaced.
    if (out) *out = buffer;
}

char* MakeRelativeToRoot(const char* path, char* out, std::int32_t size) {
    char local[512];
    PathToForwardSlashes(path, local, sizeof local);
    // The whole path goes out first and stands as the result if no root matches. Later steps read
    // the local copy, so out may be the path itself.
    if (out && size > 0) BoundedCopy(out, size, local);
    // Each step skips a root and its terminator; the empty string behind the last root stops the
    // loop. The first root that matches wins, in the order they were added.
    for (const char* root = SourceRoots; *root; root += std::strlen(root) + 1) {
        const std::size_t length = std::strlen(root);
        if (::strncasecmp(local, root, length) == 0) {
            if (out && size > 0) BoundedCopy(out, size, local + length);
            break;
        }
    }
    return out;
}

// Learns a root from one file known by two paths: if the actual path ends with the recorded one,
// the part before it is stored. With /work/tree/Source/a.cpp and Source/a.cpp that is /work/tree/,
// with its slash, so stripping it leaves a relative path.
void AddSourceRoot(const char* recordedPath, const char* actualPath) {
    if (!recordedPath || !actualPath) return;
    // Room for the root, its terminator and the end mark.
    if (g_sourceRootsUsed + std::strlen(actualPath) + 2 > sizeof SourceRoots) return;
    char recorded[256];
    PathToForwardSlashes(recordedPath, recorded, sizeof recorded);
    char absolute[256];
    if (!MakeAbsolutePath(actualPath, absolute, sizeof absolute, false)) return;
    PathToForwardSlashes(absolute, absolute, sizeof absolute);
    const std::size_t whole = std::strlen(absolute);
    const std::size_t tail = std::strlen(recorded);
    // The length test comes first, as a recorded path longer than the absolute one would make the
    // subtraction wrap.
    if (tail > whole || ::strcasecmp(absolute + (whole - tail), recorded) != 0) return;
    const std::size_t rootLength = whole - tail;
    if (rootLength == 0) return;  // an empty root would read as the end mark
    std::memcpy(SourceRoots + g_sourceRootsUsed, absolute, rootLength);
    g_sourceRootsUsed += rootLength;
    SourceRoots[g_sourceRootsUsed++] = '\0';
    // The new root took the place of the old end mark, so a new one is set for MakeRelativeToRoot
    // to stop at.
    SourceRoots[g_sourceRootsUsed] = '\0';
}

}  // namespace Vexmoor::File
