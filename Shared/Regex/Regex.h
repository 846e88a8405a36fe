// Regular expressions (case-insensitive unless asked otherwise) over PCRE2: the one wrapper that every
// program of the tool-chain uses, so that build-folder names and the Agent's texts match alike.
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
    // Bounds on the work of one search (PCRE2's match and depth limits); 0 keeps PCRE2's default.
    // A search that reaches one finds nothing. A pattern's own limit settings can only lower them.
    struct Limits {
        uint32_t match = 0;
        uint32_t depth = 0;
    };

    // Whether letters match regardless of case (every form but the one that says otherwise).
    enum class Case { Ignore, Match };

    // Throws Exception when the pattern does not compile.
    explicit Regex(const char* pattern);
    Regex(const char* pattern, Limits limits);
    Regex(const char* pattern, Case letterCase);
    Regex(const char* pattern, Case letterCase, Limits limits);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // Searches the text; on a match the groups (0 = whole match) that took part hold their text.
    bool Search(const std::string& text, std::vector<std::optional<std::string>>* groups = nullptr) const;
    // The number of the group named `name` ("(?P<name>...)" or "(?<name>...)"), usable as an index
    // into Search's groups; -1 when the pattern has no group of that name.
    int32_t GroupNumber(const char* name) const;

private:
    void* code_ = nullptr;
    void* context_ = nullptr;  // match context holding the limits; null without any
};

// Runs the pattern; group 1 and group 2 (when they took part) are read as numbers, as atoi reads
// them, into the outputs. False when it does not match, does not compile, or a group's number lies
// outside the 32-bit range (then the outputs are untouched).
bool RegexMatchNumbers(const char* pattern, const char* text, int32_t* first, int32_t* second);

}  // namespace Agent::Util
