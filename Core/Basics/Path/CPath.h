// The Core's paths: a text of at most the system's path length (PATH_MAX) with a cache of where its root,
// file name and extension begin; the normalisation every file operation applies first ('/' separators, '.'
// and empty components dropped, '..' folded where there is something to climb out of); the text-level helpers
// that find a path's parts; and the edits (file name, extension, folders, numbered names).
#pragma once

#include <limits.h>

#include <cstdint>

#include "Core/Basics/Text/CString.h"

// The system's limit: a user's data folder may be deep, and a report cut to fit a shorter limit
// lands under a name no one looks for.
inline constexpr int32_t kPathMaxLength = PATH_MAX;

struct PathParseInfo {
    int32_t length;
    int32_t rootLength;  // -1: not yet computed
    int32_t nameStart;
    int32_t extStart;
};

struct CPathView {
    const char* text;  // null: the empty text
    int32_t length;
    int32_t rootLength;
    int32_t nameStart;
    int32_t extStart;
};

// first + 1 for a range starting with '/' or '\', else first.
const char* PathRootEnd(const char* first, const char* end);
// After the last separator before pos, or first.
const char* PathFindNameStart(const char* first, const char* pos);
// The '.' that starts the extension of the last component, or end; *stop (when given) is where the
// search for the name's start goes on.
const char* PathFindExtension(const char* first, const char* end, const char** stop = nullptr);
// '\' to '/' in place; the terminator.
char* PathBackslashesToSlashes(char* text);

// Rewrites the path in place, and its parse info.
void PathNormalize(PathParseInfo* info, CString& path);
bool PathIsValid(const CPathView& view);

class CPath {
public:
    CPath();
    explicit CPath(const char* text);

    const CString& Text() const { return text_; }
    const char* c_str() const { return text_.Text(); }
    int32_t Length() const { return int32_t(text_.Length()); }
    CPathView View() const;
    const PathParseInfo& Parse() const { return parse_; }

    int32_t RootLength() const;
    int32_t NameStart() const;
    int32_t ExtStart() const;

    TextRange GetFileName() const;
    TextRange GetBaseName() const;
    TextRange GetLastDirectory() const;
    bool HasFileName() const { return NameStart() < Length(); }
    bool IsDirectoryOnly() const { return Length() > 0 && NameStart() >= Length(); }
    bool HasBaseName() const { return NameStart() < ExtStart(); }
    bool HasDirectory() const { return RootLength() < NameStart(); }

    void Set(TextRange text);
    void Set(const char* text) { Set(TextRange::Of(text)); }
    void Set(const CPathView& view);
    void Append(TextRange text);
    void Prepend(TextRange text);
    void Clear();
    void SetFileName(TextRange name);
    void SetExtension(TextRange extension);
    void RemoveFileName();
    void RemoveLastDirectory();
    void SetLastDirectory(TextRange directory);
    bool MakeAbsolute(TextRange directory);
    int FileNameToDirectory();
    void RemoveTrailingSeparator();
    void NumberFileName(int n);
    void NumberLastDirectory(int n);
    void Normalize();

private:
    void Replace(int32_t start, int32_t end, TextRange text);
    void Reset() { parse_ = {Length(), -1, -1, -1}; }

    CStringN<kPathMaxLength + 1> text_;
    mutable PathParseInfo parse_;
};

// A number formatted into a 40-byte string and appended: the 32-bit value when `use32`, else the
// 64-bit one.
struct NumberText {
    const char* format;
    int32_t value32;
    int64_t value64;
    bool use32;
};
void CStringAppendNumber(CString& text, const NumberText& number);
