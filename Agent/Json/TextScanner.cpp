/*
 * Walks a borrowed text by index and keeps one rule between calls: the position is at the end or
 * on a character that is not blank.
 */
#include "Agent/Json/TextScanner.h"

#include <cstring>

namespace Agent {

namespace {

bool IsBlank(char c) {
    return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

}  // namespace

void TextScanner::Init(const char* text) {
    Init(text, text ? int32_t(std::strlen(text)) : 0);
}

void TextScanner::Init(const char* text, int32_t length) {
    text_ = text;
    length_ = text ? length : 0;
    position_ = 0;
    SkipBlanks();
}

void TextScanner::SkipBlanks() {
    while (position_ < length_ && IsBlank(text_[position_])) ++position_;
}

bool TextScanner::ReadLine(std::string* line) {
    if (AtEnd()) return false;
    SkipBlanks();
    const int32_t start = position_;
    while (position_ < length_ && text_[position_] != '\r' && text_[position_] != '\n') ++position_;
    line->assign(text_ + start, size_t(position_ - start));
    // Without this, trailing blanks would keep AtEnd false and the next call would return an empty
    // line.
    SkipBlanks();
    return true;
}

}  // namespace Agent
