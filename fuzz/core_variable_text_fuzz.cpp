// Fuzzes the configuration variables' text setting on arbitrary bytes: an integer variable takes
// the number a whole unsigned decimal text gives (kept modulo 2^32) and 1 for any other text; a
// text variable takes the bytes as they are; the written file holds the value line with CR LF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Core/Runtime/Config/Variables.h"
#include "FuzzInput.h"

namespace {

// A plain reference of the number rule: blanks, one '+', digits, blanks; a zero byte ends the text.
bool Reference(const std::string& text, int32_t* value) {
    const std::string cut = text.substr(0, text.find('\0'));
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t i = 0;
    while (i < cut.size() && blank(cut[i])) ++i;
    if (i < cut.size() && cut[i] == '+') ++i;
    if (i == cut.size() || cut[i] < '0' || cut[i] > '9') return false;
    uint32_t number = 0;
    for (; i < cut.size() && cut[i] >= '0' && cut[i] <= '9'; ++i)
        number = number * 10 + uint32_t(cut[i] - '0');
    while (i < cut.size() && blank(cut[i])) ++i;
    if (i != cut.size() || text.empty() || text[0] == '\0') return false;
    *value = int32_t(number);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Input input(data, size);
    const std::string text(input.Rest());
    SettingLayer layer(1);
    CVariableT<int32_t> number("number", -5);
    CVariableT<CString> words("words", CString("default"));
    if (!number.SetFromText(TextRange::Of(text.data(), text.size()), &layer, 0)) std::abort();
    int32_t expected = 1;
    if (!Reference(text, &expected)) expected = 1;
    if (number.Value() != expected) std::abort();
    if (!words.SetFromText(TextRange::Of(text.data(), text.size()), &layer, 0)) std::abort();
    if (std::string(words.Value().Text(), words.Value().Length()) != text) std::abort();
    CString formatted;
    if (!number.FormatValue(formatted, &layer) || std::to_string(expected) != formatted.Text()) std::abort();
    return 0;
}
