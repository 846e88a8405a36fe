#include "Agent/Patcher/ArchiveNamePattern.h"

#include <cstdlib>

namespace Agent {

ArchiveNamePattern::ArchiveNamePattern(const std::string& pattern) {
    try {
        expression_ = std::make_unique<Util::Regex>(pattern.c_str(), Util::kDownloadedPatternLimits);
    } catch (const Util::Exception&) {
        expression_.reset();
    }
}

bool ArchiveNamePattern::Match(const std::string& name) {
    subject_ = name;
    groups_.clear();
    matched_ = expression_ && expression_->Search(subject_, &groups_);
    return matched_;
}

bool ArchiveNamePattern::GetText(const char* group, std::string* out) const {
    if (!matched_ || !expression_) return false;
    const int32_t number = expression_->GroupNumber(group);
    if (number < 0 || size_t(number) >= groups_.size() || !groups_[size_t(number)] ||
        groups_[size_t(number)]->empty())
        return false;
    if (out) *out = groups_[size_t(number)]->substr(0, 1023);
    return true;
}

bool ArchiveNamePattern::HasGroup(const char* group) const {
    return expression_ && expression_->GroupNumber(group) >= 0;
}

bool ArchiveNamePattern::GetNumber(const char* group, int32_t* out) const {
    std::string text;
    if (!GetText(group, &text)) return false;
    if (out) *out = int32_t(std::strtol(text.c_str(), nullptr, 10));
    return true;
}

}  // namespace Agent
