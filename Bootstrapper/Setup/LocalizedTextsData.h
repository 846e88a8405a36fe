// The compiled-in texts behind the Bootstrapper's text table (LocalizedTexts.h).
#pragma once

#include <cstddef>
#include <span>

namespace Bootstrapper::Detail {

struct TextRow {
    const char* key;
    const char* text;  // UTF-8
};

// One locale's own texts. A key the locale does not list shows the English text.
struct TextColumn {
    const char* locale;  // four letters, such as "deDE"
    const TextRow* rows;
    std::size_t count;
};

// The sixteen locales in their fixed order: enUS, csCZ, deDE, esES, esMX, frFR, itIT, jaJP, koKR,
// plPL, ptBR, ptPT, ruRU, trTR, zhCN, zhTW. The first column holds every key.
std::span<const TextColumn> TextColumns();

}  // namespace Bootstrapper::Detail
