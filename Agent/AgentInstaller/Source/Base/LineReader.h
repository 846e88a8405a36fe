// Walks a text held in memory line by line and word by word. Never fails:
// reading at the end gives empty texts.
#pragma once

#include <cstdint>
#include <string>

class LineReader {
public:
    LineReader() = default;
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Reads `size` bytes at `data` from position 0; the data is not copied and must outlive the reader.
    void Open(const void* data, uint32_t size);
    // Hands the reader a block it frees with delete[] when it goes.
    void SetOwnedBlock(uint8_t* block) { ownedBlock_ = block; }

    bool AtEnd() const { return position_ >= size_; }
    // Up to the next CR or LF (or the end); then one line break: CR LF, or a single CR or LF.
    std::string ReadLine();
    // Up to the next NUL or white space; then skips blanks, tabs and NULs.
    std::string ReadWord();
    // Skips blanks, tabs and NULs.
    void SkipBlanks();
    // Skips CR LF, or a single CR or LF.
    void SkipLineBreak();

    uint32_t Position() const { return position_; }

private:
    const uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t position_ = 0;
    uint8_t* ownedBlock_ = nullptr;
};
