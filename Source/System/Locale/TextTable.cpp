#include "System/Locale/TextTable.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "System/Module/Module.h"

namespace Vexmoor::Locale {

namespace {

struct Entry {
    const char* key;
    const char* text;
};

constexpr Entry kEnglish[] = {
    {"Bytes", "%s bytes"},
    {"Kilobytes", "%s KB"},
    {"Megabytes", "%s MB"},
    {"Gigabytes", "%s GB"},
};

const char* FindEnglish(std::string_view key) {
    for (const Entry& e : kEnglish)
        if (key == e.key) return e.text;
    return nullptr;
}

class English final : public TextTable {
public:
    const char* Find(std::string_view key) const override { return FindEnglish(key); }
    const char* LocaleCode() const override { return "enUS"; }
};

std::atomic<const TextTable*> g_installed{nullptr};

// The application's table holds one use of the handle module for the life of
// the process; it goes at exit with the other static handles.
Vexmoor::Using::GlobalUse gTableUse("Vexmoor::Using::GlobalUse");

}  // namespace

const TextTable& EnglishTextTable() {
    // Stateless and never destroyed, so texts stay readable from exit handlers.
    static const English* table = new English;
    return *table;
}

void SetApplicationTextTable(const TextTable* table) {
    g_installed.store(table, std::memory_order_release);
}

std::string LocalizedText(std::string_view key) {
    const TextTable* table = g_installed.load(std::memory_order_acquire);
    const char* text = table != nullptr ? table->Find(key) : FindEnglish(key);
    if (text != nullptr) return text;
    // A missing key shows as itself in braces ("{%s}"), so the gap is seen.
    const std::string name(key);
    std::string braced(name.size() + 2, '\0');
    const int written = std::snprintf(braced.data(), braced.size() + 1, "{%s}", name.c_str());
    braced.resize(written > 0 ? size_t(written) : 0);
    return braced;
}

std::string ApplicationLocale() {
    const TextTable* table = g_installed.load(std::memory_order_acquire);
    return table != nullptr ? table->LocaleCode() : "enUS";
}

std::string ApplyDecimalSeparator(std::string text) {
    if (ApplicationLocale() == "deDE")
        for (char& c : text)
            if (c == '.') c = ',';
    return text;
}

}  // namespace Vexmoor::Locale
