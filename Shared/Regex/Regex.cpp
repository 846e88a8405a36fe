#define PCRE2_CODE_UNIT_WIDTH 8
#include "Shared/Regex/Regex.h"

#include <pcre2.h>

#include <cctype>
#include <climits>
#include <cstdlib>

namespace Agent::Util {

Regex::Regex(const char* pattern) : Regex(pattern, Limits()) {}

Regex::Regex(const char* pattern, Limits limits) : Regex(pattern, Case::Ignore, limits) {}

Regex::Regex(const char* pattern, Case letterCase) : Regex(pattern, letterCase, Limits()) {}

Regex::Regex(const char* pattern, Case letterCase, Limits limits) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern ? pattern : ""), PCRE2_ZERO_TERMINATED,
                          letterCase == Case::Ignore ? PCRE2_CASELESS : 0, &error, &offset, nullptr);
    if (code_ == nullptr) throw Exception("Agent::Util::Regex - failed to compile regular expression");
    if (limits.match == 0 && limits.depth == 0) return;
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    if (context == nullptr) {
        pcre2_code_free(static_cast<pcre2_code*>(code_));
        throw Exception("Agent::Util::Regex - out of memory");
    }
    if (limits.match != 0) pcre2_set_match_limit(context, limits.match);
    if (limits.depth != 0) pcre2_set_depth_limit(context, limits.depth);
    context_ = context;
}

Regex::~Regex() {
    pcre2_match_context_free(static_cast<pcre2_match_context*>(context_));
    pcre2_code_free(static_cast<pcre2_code*>(code_));
}

bool Regex::Search(const std::string& text, std::vector<std::optional<std::string>>* groups) const {
    auto* code = static_cast<pcre2_code*>(code_);
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    if (data == nullptr) return false;
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data,
                               static_cast<pcre2_match_context*>(context_));
    if (rc > 0 && groups != nullptr) {
        const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data);
        groups->assign(pcre2_get_ovector_count(data), std::nullopt);
        for (int i = 0; i < rc; ++i) {
            if (vector[2 * i] == PCRE2_UNSET) continue;
            (*groups)[size_t(i)] = text.substr(vector[2 * i], vector[2 * i + 1] - vector[2 * i]);
        }
    }
    pcre2_match_data_free(data);
    return rc > 0;
}

int32_t Regex::GroupNumber(const char* name) const {
    if (name == nullptr) return -1;
    const int number =
        pcre2_substring_number_from_name(static_cast<pcre2_code*>(code_), reinterpret_cast<PCRE2_SPTR>(name));
    return number > 0 ? number : -1;
}

namespace {

// The number a group's text begins with (0 when it begins with none, as atoi reads it); false when
// its digits name a value past the 32-bit range, which a wrapped conversion would turn into another
// number.
bool GroupNumber(const std::string& text, int32_t* out) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > int64_t(INT32_MAX) + 1) return false;
    }
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) return false;
    *out = int32_t(value);
    return true;
}

}  // namespace

bool RegexMatchNumbers(const char* pattern, const char* text, int32_t* first, int32_t* second) {
    try {
        const Regex regex(pattern);
        std::vector<std::optional<std::string>> groups;
        if (!regex.Search(text ? text : "", &groups)) return false;
        int32_t values[2] = {0, 0};
        for (size_t i = 1; i < 3; ++i)
            if (groups.size() > i && groups[i] && !GroupNumber(*groups[i], &values[i - 1])) return false;
        if (groups.size() > 1 && groups[1] && first != nullptr) *first = values[0];
        if (groups.size() > 2 && groups[2] && second != nullptr) *second = values[1];
        return true;
    } catch (const Exception&) {
        return false;
    }
}

}  // namespace Agent::Util
