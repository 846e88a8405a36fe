/*
 * Keeps a path's text together with a cache of its root end, name start and extension start. Edits
 * change the text and then drop the cache through Reset(); the const getters fill it again when a
 * position reads -1. Higher-level edits turn those positions into offsets and go through
 * Replace(). Normalize() instead rewrites the text in one pass and stores the positions found on
 * the way, so changing the text requires one of the two.
 */
#include "Core/Basics/Path/CPath.h"

#include "Core/Basics/Path/PathRules.h"

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Appends "/" to a non-empty directory text that does not end in a separator.
void WithSeparator(CString& out, TextRange directory) {
    out.Set(directory);
    if (!directory.Empty() && !IsSeparator(directory.end[-1])) out.Append("/");
}

}  // namespace

const char* PathRootEnd(const char* first, const char* end) {
    return first < end && IsSeparator(*first) ? first + 1 : first;
}

// Returns pos itself when a separator stands right before it, so a search for the component before
// must start ahead of that separator.
const char* PathFindNameStart(const char* first, const char* pos) {
    for (const char* p = pos; p > first; --p)
        if (IsSeparator(p[-1])) return p;
    return first;
}

const char* PathFindExtension(const char* first, const char* end, const char** stop) {
    for (const char* p = end; p > first;) {
        --p;
        // Only the last '.' of the last component counts: 'a.b.c' gives '.c'. A '.' at the
        // component's start belongs to the name, so '.bashrc' has no extension and end comes back.
        if (*p == '.') {
            if (stop) *stop = p;
            return p != first && !IsSeparator(p[-1]) ? p : end;
        }
        if (IsSeparator(*p)) {
            if (stop) *stop = p + 1;
            return end;
        }
    }
    if (stop) *stop = first;
    return end;
}

char* PathBackslashesToSlashes(char* text) {
    for (; *text != '\0'; ++text)
        if (*text == '\\') *text = '/';
    return text;
}

void PathNormalize(PathParseInfo* info, CString& path) {
    char out[kPathMaxLength];
    const char* in = path.Text();
    const int32_t inLength = int32_t(path.Length());
    if (info->rootLength < 0) info->rootLength = inLength > 0 && IsSeparator(in[0]) ? 1 : 0;
    const int32_t root = info->rootLength;
    int32_t i = 0, o = 0;
    for (; i < root && i < inLength && o < kPathMaxLength; ++i) out[o++] = IsSeparator(in[i]) ? '/' : in[i];
    // Output before fixedEnd is never folded away: the root, then any '..' with nothing before it.
    // componentStart is where the current component begins in out; dot is its last '.' past the
    // first character, 0 for none.
    int32_t fixedEnd = o, componentStart = o, dot = 0;
    while (i < inLength && o < kPathMaxLength) {
        const char c = in[i++];
        if (c == '.') {
            if (o != componentStart) dot = o;
            out[o++] = '.';
        } else if (IsSeparator(c)) {
            out[o++] = '/';
            // A component is judged only when its separator arrives, so a '.' or '..' at the very
            // end stays: 'a/b/..' is unchanged.
            const int32_t length = o - 1 - componentStart;
            const char* component = out + componentStart;
            if (length == 0 || (length == 1 && component[0] == '.')) {
                o = componentStart;
            } else if (length == 2 && component[0] == '.' && component[1] == '.') {
                if (componentStart == fixedEnd) {
                    // Nothing to climb out of: the '..' stays for good.
                    fixedEnd = componentStart = o;
                } else {
                    // Walks back from the '/' that ends the previous component to its first
                    // character. With 'a/b/../' in out, componentStart is 4, previous goes from 3
                    // to 2, and 'a/' remains.
                    int32_t previous = componentStart - 1;
                    while (previous > fixedEnd && out[previous - 1] != '/') --previous;
                    o = componentStart = previous;
                }
            } else {
                componentStart = o;
            }
            dot = 0;
        } else {
            out[o++] = c;
        }
    }
    path.Set({out, out + o});
    *info = {int32_t(path.Length()), root, componentStart, dot != 0 ? dot : int32_t(path.Length())};
}

bool PathIsValid(const CPathView& view) {
    const char* text = view.text ? view.text : "";
    return PathCheckSyntax(text, text + view.length);
}

CPath::CPath() : parse_{0, -1, -1, -1} {}

CPath::CPath(const char* text) : CPath() {
    Set(text);
}

CPathView CPath::View() const {
    return {text_.Text(), Length(), parse_.rootLength, parse_.nameStart, parse_.extStart};
}

int32_t CPath::RootLength() const {
    if (parse_.rootLength < 0)
        parse_.rootLength = int32_t(PathRootEnd(text_.Text(), text_.Text() + Length()) - text_.Text());
    return parse_.rootLength;
}

// Finds both positions in one backward scan: the name search goes on where the extension search
// stopped. Starting after the root keeps its separator out of the name, so '/' gives 1 for both.
int32_t CPath::ExtStart() const {
    if (parse_.extStart < 0 || parse_.nameStart < 0) {
        const char* first = text_.Text() + RootLength();
        const char* end = text_.Text() + Length();
        const char* stop = first;
        parse_.extStart = int32_t(PathFindExtension(first, end, &stop) - text_.Text());
        parse_.nameStart = int32_t(PathFindNameStart(first, stop) - text_.Text());
    }
    return parse_.extStart;
}

int32_t CPath::NameStart() const {
    ExtStart();
    return parse_.nameStart;
}

TextRange CPath::GetFileName() const {
    return {text_.Text() + NameStart(), text_.Text() + Length()};
}

TextRange CPath::GetBaseName() const {
    return {text_.Text() + NameStart(), text_.Text() + ExtStart()};
}

TextRange CPath::GetLastDirectory() const {
    const char* rootEnd = text_.Text() + RootLength();
    const char* nameStart = text_.Text() + NameStart();
    // An empty range at the root end, which is where SetLastDirectory() then inserts: 'c.txt'
    // becomes 'x/c.txt'.
    if (nameStart == rootEnd) return {rootEnd, rootEnd};
    // Steps over the separator before the name, since a search from nameStart would end at once.
    // For 'a/b/c.txt' it starts at 3 and gives 'b/'.
    return {PathFindNameStart(rootEnd, nameStart - 1), nameStart};
}

void CPath::Set(TextRange text) {
    text_.Set(text);
    Reset();
}

void CPath::Set(const CPathView& view) {
    text_.Set({view.text ? view.text : "", (view.text ? view.text : "") + view.length});
    parse_ = {Length(), view.rootLength, view.nameStart, view.extStart};
    if (Length() != view.length) Reset();  // cut: the cached positions may lie beyond
}

void CPath::Append(TextRange text) {
    text_.Append(text);
    Reset();
}

void CPath::Prepend(TextRange text) {
    text_.Prepend(text);
    Reset();
}

void CPath::Clear() {
    text_.Clear();
    Reset();
}

void CPath::Replace(int32_t start, int32_t end, TextRange text) {
    text_.Replace(uint32_t(start), uint32_t(end), text);
    Reset();
}

void CPath::SetFileName(TextRange name) {
    Replace(NameStart(), Length(), name);
}

void CPath::SetExtension(TextRange extension) {
    CStringN<kPathMaxLength + 2> dotted;
    if (!extension.Empty() && *extension.begin != '.') dotted.Set(".");
    dotted.Append(extension);
    // ExtStart() equals Length() when there is no extension, so one call replaces, adds or, with
    // an empty text, removes it.
    Replace(ExtStart(), Length(), dotted.Range());
}

void CPath::RemoveFileName() {
    Replace(NameStart(), Length(), TextRange::Empty_());
}

void CPath::RemoveLastDirectory() {
    const TextRange directory = GetLastDirectory();
    Replace(int32_t(directory.begin - text_.Text()), int32_t(directory.end - text_.Text()),
            TextRange::Empty_());
}

void CPath::SetLastDirectory(TextRange directory) {
    CStringN<kPathMaxLength + 2> replacement;
    WithSeparator(replacement, directory);
    const TextRange last = GetLastDirectory();
    Replace(int32_t(last.begin - text_.Text()), int32_t(last.end - text_.Text()), replacement.Range());
}

bool CPath::MakeAbsolute(TextRange directory) {
    if (RootLength() != 0) return false;
    CStringN<kPathMaxLength + 2> prefix;
    WithSeparator(prefix, directory);
    Prepend(prefix.Range());
    return true;
}

int CPath::FileNameToDirectory() {
    if (!HasFileName()) return 0;
    Append(TextRange::Of("/"));
    return Length();
}

void CPath::RemoveTrailingSeparator() {
    // HasDirectory() spares the root: in '/' the name starts at the root end, so nothing is
    // removed.
    if (HasDirectory() && IsDirectoryOnly()) Replace(Length() - 1, Length(), TextRange::Empty_());
}

void CPath::NumberFileName(int n) {
    CStringN<kPathMaxLength + 1> name(GetBaseName());
    name.Append("~");
    CStringAppendNumber(name, {"%02d", n, 0, true});
    Replace(NameStart(), ExtStart(), name.Range());
}

void CPath::NumberLastDirectory(int n) {
    const TextRange last = GetLastDirectory();
    CStringN<kPathMaxLength + 1> directory(last);
    if (directory.Length() == 0) return;
    CStringN<16> suffix("~");
    CStringAppendNumber(suffix, {"%02d", n, 0, true});
    const int dot = directory.FindLastChar('.', directory.Length());
    // Before the folder's last '.', or before its trailing separator if there is none past the
    // first character: 7 turns 'dir.x/' into 'dir~07.x/' and 'dir/' into 'dir~07/'.
    const uint32_t at = dot >= 1 ? uint32_t(dot) : directory.Length() - 1;
    directory.Replace(at, at, suffix.Range());
    // Through SetLastDirectory, which keeps the trailing separator already there.
    SetLastDirectory(directory.Range());
}

void CPath::Normalize() {
    // A known root length is passed on; -1 makes PathNormalize() compute it. No Reset() follows
    // because info comes back with its positions set.
    PathParseInfo info{Length(), parse_.rootLength, -1, -1};
    PathNormalize(&info, text_);
    parse_ = info;
}

void CStringAppendNumber(CString& text, const NumberText& number) {
    CStringN<40> formatted;
    // printf reads its argument by the conversion in the format, so use32 must agree with it:
    // '%02d' goes with value32, '%lld' with value64.
    if (number.use32)
        formatted.Printf(number.format, number.value32);
    else
        formatted.Printf(number.format, number.value64);
    text.Append(formatted.Range());
}
