#include "Agent/ProductSpecific/PatchEntry.h"

#include <strings.h>

#include <cstring>
#include <string_view>

namespace {

std::string_view Extension(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return std::string_view(path).substr(dot + 1);
}

int CompareNoCase(std::string_view a, std::string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    const int c = n ? strncasecmp(a.data(), b.data(), n) : 0;
    if (c != 0) return c;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace

bool PatchKeyLess::operator()(const std::string& a, const std::string& b) const {
    const int byExtension = CompareNoCase(Extension(a), Extension(b));
    if (byExtension != 0) return byExtension < 0;
    return CompareNoCase(a, b) < 0;
}

void PatchEntry::SetGroup(const std::string& groupText) {
    std::memset(group, 0, sizeof group);
    std::memcpy(group, groupText.data(), groupText.size() < 4 ? groupText.size() : 4);
    view.clear();
    if (groupText.size() > 4 && (groupText[4] == '\\' || groupText[4] == '/'))
        view = groupText.substr(5) + "\\";
}

PatchEntry PatchEntry::CarryOver(const char* container, uint32_t size, const std::string& groupText) {
    PatchEntry entry;
    entry.container = container;
    entry.size = size;
    entry.SetGroup(groupText);
    entry.located = true;
    entry.carryOver = true;
    return entry;
}

PatchEntry PatchEntry::DeleteMarker(const std::string& groupText) {
    PatchEntry entry;
    entry.SetGroup(groupText);
    entry.located = true;
    entry.deleteMarker = true;
    return entry;
}
