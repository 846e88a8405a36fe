/*
 * Moves one position forward through borrowed bytes. The loops compare it with the size before
 * they read a byte, so the text needs no closing NUL.
 */
#include "Agent/AgentInstaller/Source/Base/LineReader.h"

#include <cctype>

namespace {
// Line breaks do not count as blanks, so skipping blanks never leaves the current line.
bool IsBlank(uint8_t c) {
    return c == ' ' || c == '\t' || c == 0;
}
}  // namespace

LineReader::~LineReader() {
    delete[] ownedBlock_;
}

void LineReader::Open(const void* data, uint32_t size) {
    data_ = static_cast<const uint8_t*>(data);
    // Null data gets size 0, so the reader is at its end from the start and no byte is read.
    size_ = data_ ? size : 0;
    position_ = 0;
}

std::string LineReader::ReadLine() {
    const uint32_t start = position_;
    while (position_ < size_ && data_[position_] != '\r' && data_[position_] != '\n') ++position_;
    std::string line(reinterpret_cast<const char*>(data_) + start, position_ - start);
    SkipLineBreak();
    return line;
}

std::string LineReader::ReadWord() {
    const uint32_t start = position_;
    while (position_ < size_ && data_[position_] != 0 && !std::isspace(data_[position_])) ++position_;
    std::string word(reinterpret_cast<const char*>(data_) + start, position_ - start);
    SkipBlanks();
    return word;
}

void LineReader::SkipBlanks() {
    while (position_ < size_ && IsBlank(data_[position_])) ++position_;
}

void LineReader::SkipLineBreak() {
    if (position_ >= size_) return;
    if (data_[position_] == '\r') {
        ++position_;
        // An LF belongs to the break only directly after a CR; "\r\r\n" is therefore two breaks.
        if (position_ < size_ && data_[position_] == '\n') ++position_;
    } else if (data_[position_] == '\n') {
        ++position_;
    }
}
