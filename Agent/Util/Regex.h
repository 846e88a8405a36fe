// Regular expressions (always case-insensitive), hexadecimal digests and small text checks.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace Agent::Util {

class Exception : public std::exception {
public:
    explicit Exception(const char* message) : message_(message) {}
    const char* what() const noexcept override { return message_; }

private:
    const char* message_;
};

class Regex {
public:
    // Throws Exception when the pattern does not compile.
    explicit Regex(const char* pattern);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // Searches the text; on a match the groups (0 = whole match) that took part hold their text.
    bool Search(const std::string& text, std::vector<std::optional<std::string>>* groups = nullptr) const;

private:
    void* code_ = nullptr;
};

// The first run of 32 hexadecimal digits in the text as 16 bytes.
bool ExtractMD5(const char* text, uint8_t (&out)[16]);
// 32 hexadecimal digits to 16 bytes; a null text leaves the output unchanged.
void HexToBytes(uint8_t (&out)[16], const char* text);
// Runs the pattern; group 1 and group 2 (when they took part) go through atoi into the outputs.
bool RegexMatchNumbers(const char* pattern, const char* text, int32_t* first, int32_t* second);
// MD5 of a file in 4096-byte pieces; false when it cannot be read or the digest is all zeros.
bool ComputeFileMD5(uint8_t (&out)[16], const char* path);
bool FileHasMD5(const uint8_t (&expected)[16], uint8_t (&out)[16], const char* path);
// False when the name holds any of  < > | ? * " ; %
bool IsValidFileName(const char* name);

}  // namespace Agent::Util
