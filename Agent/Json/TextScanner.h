// A line scanner over a piece of text (not owned). Blanks are NUL, tab, line feed, carriage
// return and space; lines come out without their line ends and leading blanks, and empty lines
// are never returned.
#pragma once

#include <cstdint>
#include <string>

namespace Agent {

class TextScanner {
public:
    void Init(const char* text);
    // NUL bytes inside the length count as blanks.
    void Init(const char* text, int32_t length);
    void SkipBlanks();
    bool AtEnd() const { return position_ >= length_; }
    // False at the end (line untouched); else the next line, and the blanks after it are skipped.
    bool ReadLine(std::string* line);

private:
    const char* text_ = nullptr;
    int32_t length_ = 0;
    int32_t position_ = 0;
};

}  // namespace Agent
