// Fuzzes the splitter of reporter command lines on arbitrary texts (quotes of both kinds, trailing
// backslashes): no word is empty, and words written back with every character escaped split into
// the same words again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Core/Runtime/Error/IssueReport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> words = OsSplitCommandLine(text);
    std::string again;
    for (const std::string& word : words) {
        if (word.empty()) std::abort();
        if (!again.empty()) again += ' ';
        for (char c : word) {
            again += '\\';
            again += c;
        }
    }
    if (OsSplitCommandLine(again) != words) std::abort();
    return 0;
}
