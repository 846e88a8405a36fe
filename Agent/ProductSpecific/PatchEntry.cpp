#include "Agent/ProductSpecific/PatchEntry.h"

#include <cstdint>
#include <cstring>

namespace {

// Where the extension of the last path component starts; the end when it has none.
size_t ExtensionStart(std::string_view path) {
    for (size_t i = path.size(); i-- > 0;) {
        const char c = path[i];
        if (c == '.') return i + 1;
        if (c == '/' || c == '\\') break;
    }
    return path.size();
}

inline unsigned char Fold(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
}

// Without regard to ASCII case; the map compares on every step of every insert and lookup.
int CompareNoCase(const char* a, size_t an, const char* b, size_t bn) {
    const size_t n = an < bn ? an : bn;
    size_t i = 0;
    // Keys next to each other in the map share long beginnings: bytes that are the same are the
    // same without regard to case too, and are passed over eight at a time.
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) break;
    }
    for (; i < n; ++i) {
        const unsigned char x = Fold(a[i]);
        const unsigned char y = Fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return an < bn ? -1 : (an > bn ? 1 : 0);
}

}  // namespace

bool PatchKeyLess::operator()(std::string_view a, std::string_view b) const {
    const size_t ea = ExtensionStart(a);
    const size_t eb = ExtensionStart(b);
    const int byExtension = CompareNoCase(a.data() + ea, a.size() - ea, b.data() + eb, b.size() - eb);
    if (byExtension != 0) return byExtension < 0;
    return CompareNoCase(a.data(), a.size(), b.data(), b.size()) < 0;
}

void PatchEntry::SetGroup(std::string_view groupText) {
    std::memset(group, 0, sizeof group);
    std::memcpy(group, groupText.data(), groupText.size() < 4 ? groupText.size() : 4);
    view.clear();
    if (groupText.size() > 4 && (groupText[4] == '\\' || groupText[4] == '/'))
        view.assign(groupText.substr(5)).push_back('\\');
}

PatchEntry PatchEntry::CarryOver(const char* container, uint32_t size, std::string_view groupText) {
    PatchEntry entry;
    entry.container = container;
    entry.size = size;
    entry.SetGroup(groupText);
    entry.located = true;
    entry.carryOver = true;
    return entry;
}

PatchEntry PatchEntry::DeleteMarker(std::string_view groupText) {
    PatchEntry entry;
    entry.SetGroup(groupText);
    entry.located = true;
    entry.deleteMarker = true;
    return entry;
}
