// printf-style formatting of templates that come from installer data. Only a
// conversion that matches the argument it names (in order, or by position as
// in "%1$s") is formatted; every other conversion, "%n" always, is copied as
// text. The arguments carry their types, so a template can never read more,
// or other, arguments than were given.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

class FormatArg {
public:
    enum class Kind { Signed, Unsigned, Double, Text };

    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
    FormatArg(T value) : kind_(Kind::Signed), signed_(value) {}
    template <
        class T,
        std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>, int> = 0>
    FormatArg(T value) : kind_(Kind::Unsigned), unsigned_(value) {}
    FormatArg(double value) : kind_(Kind::Double), double_(value) {}
    FormatArg(const char* text) : kind_(Kind::Text), text_(text ? text : "(null)") {}
    FormatArg(const std::string& text) : kind_(Kind::Text), text_(text) {}
    FormatArg(std::string_view text) : kind_(Kind::Text), text_(text) {}

    Kind GetKind() const { return kind_; }
    int64_t Signed() const { return kind_ == Kind::Unsigned ? int64_t(unsigned_) : signed_; }
    uint64_t Unsigned() const { return kind_ == Kind::Unsigned ? unsigned_ : uint64_t(signed_); }
    double Double() const { return double_; }
    std::string_view Text() const { return text_; }

private:
    Kind kind_;
    int64_t signed_ = 0;
    uint64_t unsigned_ = 0;
    double double_ = 0;
    std::string_view text_;
};

// Largest result: the installer formats into 4096-byte buffers.
inline constexpr size_t kFormatLimit = 4095;

// The template with its matching conversions filled in, cut at `limit` characters.
std::string CheckedFormat(std::string_view format, std::initializer_list<FormatArg> arguments,
                          size_t limit = kFormatLimit);
