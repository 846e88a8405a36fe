// Text parsers that read outside input: HTTP dates from servers, UTF-8 and
// UTF-16 texts from files and peers, wildcard patterns and middle shortening.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "System/String/String.h"
#include "System/String/UTF.h"
#include "System/Time/Time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // terminated copy
    const char* c = text.c_str();

    (void)Vexmoor::Time::ParseHttpDate(c);
    (void)Vexmoor::Time::ParseTimeOfDay(c);

    size_t count = 0;
    (void)Vexmoor::String::ValidateUTF8(c, ptrdiff_t(size), &count);
    const ptrdiff_t units = Vexmoor::String::CountUTF16Units(c, ptrdiff_t(size) + 1);
    std::vector<char16_t> wide(units > 0 ? size_t(units) : 1);
    const size_t written = Vexmoor::String::ConvertUTF8ToUTF16(wide.data(), wide.size(), c);
    if (units > 0 && written + 1 != size_t(units)) __builtin_trap();  // the count must size the conversion

    std::vector<char> back(size * 3 + 4);
    size_t bytes = 0, read = 0;
    (void)Vexmoor::String::ConvertUTF16ToUTF8(back.data(), back.size(), wide.data(), ptrdiff_t(wide.size()),
                                              &bytes, &read);
    (void)Vexmoor::String::MeasureUTF16AsUTF8(wide.data(), ptrdiff_t(wide.size()), &read);

    char shortened[24];
    (void)Vexmoor::String::ShortenMiddle(c, shortened, sizeof shortened, 17);
    const size_t half = size / 2;
    (void)Vexmoor::String::WildcardMatch(text.substr(0, half).c_str(), text.substr(half).c_str());
    return 0;
}
