/*
 * Turns a printf-style template and a list of typed arguments into a string. CheckedFormat walks
 * the template, ParseSpec reads one conversion into a Spec, Matches compares it with the kind of
 * the argument it names, and FormatOne rebuilds a clean format string for snprintf. The template
 * itself never reaches snprintf, so the type passed there is the one the rebuilt conversion
 * expects. A conversion that fails a step ends up in the result as the text it was written as.
 */
#include "Agent/AgentInstaller/Source/Base/CheckedFormat.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace {

enum class Length { None, Char, Short, Long, LongLong, LongDouble, Size };

struct Spec {
    std::string flags;
    int width = -1;
    int precision = -1;
    Length length = Length::None;
    char conversion = 0;
    int position = -1;  // 0-based, -1 for the next in order
};

// Width and precision above this are refused (printed as text), so no
// conversion can ask for more room than a result may take.
constexpr int kMaxField = 4096;

// Returns false and leaves i and out alone when no digit stands at i. Otherwise it takes the whole
// run of digits.
bool ReadNumber(std::string_view text, size_t& i, int& out) {
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    long value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        value = value * 10 + (text[i] - '0');
        // Holding the value at 4097 keeps long runs of digits from overflowing, while the callers
        // still see a number above kMaxField and refuse it.
        if (value > kMaxField) value = kMaxField + 1;
        ++i;
    }
    out = int(value);
    return true;
}

// Parses the conversion that starts after the '%' at text[i]; on success
// moves i past it. False for anything this formatter does not accept.
bool ParseSpec(std::string_view text, size_t& i, Spec& spec) {
    // Works on a copy, so a refused conversion leaves i where the caller had it.
    size_t j = i;
    // Position "n$".
    {
        size_t k = j;
        int n = 0;
        // Digits are a position only when '$' follows. In "%10d" the 10 is dropped here, j stays
        // put and the digits are read again as the width.
        if (ReadNumber(text, k, n) && k < text.size() && text[k] == '$') {
            if (n < 1 || n > kMaxField) return false;
            spec.position = n - 1;
            j = k + 1;
        }
    }
    // A leading '0' is taken as a flag before the width is read: "%05d" gives flags "0" and width
    // 5.
    while (j < text.size() && std::string_view("-+ #0'").find(text[j]) != std::string_view::npos)
        spec.flags.push_back(text[j++]);
    // A '*' would take its width from the argument list, so the conversion is refused; the same
    // goes for the precision below.
    if (j < text.size() && text[j] == '*') return false;
    int width = 0;
    if (ReadNumber(text, j, width)) {
        if (width > kMaxField) return false;
        spec.width = width;
    }
    if (j < text.size() && text[j] == '.') {
        ++j;
        if (j < text.size() && text[j] == '*') return false;
        int precision = 0;
        // The result is ignored because a '.' without digits means precision 0, as in C.
        ReadNumber(text, j, precision);
        if (precision > kMaxField) return false;
        spec.precision = precision;
    }
    // j never passes the end of text, so substr cannot throw; at the end it yields an empty view
    // that equals none of the prefixes.
    auto at = [&](std::string_view s) { return text.substr(j, s.size()) == s; };
    if (at("I64")) {
        spec.length = Length::LongLong;
        j += 3;
    } else if (at("I32")) {
        j += 3;
    } else if (at("hh")) {
        spec.length = Length::Char;
        j += 2;
    } else if (at("ll")) {
        spec.length = Length::LongLong;
        j += 2;
    } else if (j < text.size()) {
        switch (text[j]) {
            case 'h':
                spec.length = Length::Short;
                ++j;
                break;
            case 'l':
                spec.length = Length::Long;
                ++j;
                break;
            case 'q':
                spec.length = Length::LongLong;
                ++j;
                break;
            case 'j':
                spec.length = Length::LongLong;
                ++j;
                break;
            case 'z':
            case 't':
                spec.length = Length::Size;
                ++j;
                break;
            case 'L':
                spec.length = Length::LongDouble;
                ++j;
                break;
            default:
                break;
        }
    }
    if (j >= text.size()) return false;
    const char c = text[j];
    // 'n' and 'p' are not in the list, so both stay text.
    if (std::string_view("diouxXcfFeEgGaAs").find(c) == std::string_view::npos) return false;
    spec.conversion = c;
    i = j + 1;
    return true;
}

// Decides whether FormatOne may run. Signed and unsigned integers stand in for each other, but an
// integer never passes for a double, nor a double for an integer.
bool Matches(const Spec& spec, const FormatArg& arg) {
    using K = FormatArg::Kind;
    switch (spec.conversion) {
        case 's':
            return arg.GetKind() == K::Text && spec.length == Length::None;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            return arg.GetKind() == K::Double;
        default:
            return (arg.GetKind() == K::Signed || arg.GetKind() == K::Unsigned) &&
                   spec.length != Length::LongDouble;
    }
}

// Leaves out the position and the length: "%2$-8.3lld" becomes "%-8.3". FormatOne adds the length
// that fits the type it really passes.
std::string Head(const Spec& spec) {
    std::string f = "%" + spec.flags;
    if (spec.width >= 0) f += std::to_string(spec.width);
    if (spec.precision >= 0) f += "." + std::to_string(spec.precision);
    return f;
}

template <class T>
std::string Print(const std::string& format, T value) {
    char small[128];
    // snprintf returns the full length even when it had to cut, so a result of 128 characters or
    // more is printed again into a buffer of the exact size plus the NUL.
    int n = std::snprintf(small, sizeof small, format.c_str(), value);
    if (n < 0) return {};
    if (size_t(n) < sizeof small) return std::string(small, size_t(n));
    std::vector<char> big(size_t(n) + 1);
    std::snprintf(big.data(), big.size(), format.c_str(), value);
    return std::string(big.data(), size_t(n));
}

// Expects a pair that Matches has accepted, since it reads the argument by the conversion alone.
std::string FormatOne(const Spec& spec, const FormatArg& arg) {
    const std::string head = Head(spec);
    const char c = spec.conversion;
    if (c == 's') {
        std::string_view t = arg.Text();
        // For text the precision is a maximum count of bytes.
        if (spec.precision >= 0 && t.size() > size_t(spec.precision)) t = t.substr(0, size_t(spec.precision));
        std::string s(t);
        // Strings may hold NUL bytes; pad by hand instead of through printf.
        if (spec.width > 0 && s.size() < size_t(spec.width)) {
            const std::string pad(size_t(spec.width) - s.size(), ' ');
            s = spec.flags.find('-') != std::string::npos ? s + pad : pad + s;
        }
        return s;
    }
    if (std::string_view("fFeEgGaA").find(c) != std::string_view::npos) {
        if (spec.length == Length::LongDouble)
            return Print(head + "L" + c, static_cast<long double>(arg.Double()));
        return Print(head + c, arg.Double());
    }
    if (c == 'c') {
        const unsigned char ch = static_cast<unsigned char>(arg.Unsigned());
        // A zero character adds nothing, not even padding, so it puts no NUL into the result.
        if (!ch) return {};
        return Print(head + "c", int(ch));
    }
    const bool isSigned = c == 'd' || c == 'i';
    // The casts narrow as printf would: 300 under "%hhd" prints 44, and 5000000000 under "%d"
    // prints 705032704.
    switch (spec.length) {
        case Length::Char:
            return isSigned ? Print(head + "hh" + c, int(static_cast<signed char>(arg.Signed())))
                            : Print(head + "hh" + c, unsigned(static_cast<unsigned char>(arg.Unsigned())));
        case Length::Short:
            return isSigned ? Print(head + "h" + c, int(static_cast<short>(arg.Signed())))
                            : Print(head + "h" + c, unsigned(static_cast<unsigned short>(arg.Unsigned())));
        case Length::None:
            return isSigned ? Print(head + c, static_cast<int>(arg.Signed()))
                            : Print(head + c, static_cast<unsigned>(arg.Unsigned()));
        // Long, LongLong and Size all print as 64-bit values, whatever the size of the platform's
        // long.
        default:
            return isSigned ? Print(head + "ll" + c, static_cast<long long>(arg.Signed()))
                            : Print(head + "ll" + c, static_cast<unsigned long long>(arg.Unsigned()));
    }
}

}  // namespace

std::string CheckedFormat(std::string_view format, std::initializer_list<FormatArg> arguments, size_t limit) {
    const FormatArg* args = arguments.begin();
    const size_t count = arguments.size();
    std::string out;
    size_t next = 0;
    size_t i = 0;
    while (i < format.size() && out.size() < limit) {
        const char c = format[i];
        // A NUL inside the view ends the template, as it would end a C string.
        if (c == '\0') break;
        if (c != '%') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out.push_back('%');
            i += 2;
            continue;
        }
        const size_t start = i;
        size_t j = i + 1;
        Spec spec;
        // A refused conversion uses up no argument, and scanning resumes right after the '%'. In
        // "% %s" the first '%' and the space are text, and "%s" is still formatted.
        if (!ParseSpec(format, j, spec)) {
            // Not a conversion we format: the '%' is text, and so is what follows.
            out.push_back('%');
            ++i;
            continue;
        }
        // An unnumbered conversion takes its turn even when the argument then does not match. A
        // numbered one leaves next alone, so "%1$s %s" prints the first argument twice.
        size_t index = spec.position >= 0 ? size_t(spec.position) : next++;
        if (index < count && Matches(spec, args[index]))
            out += FormatOne(spec, args[index]);
        else
            out.append(format.substr(start, j - start));
        i = j;
    }
    // The loop tests the limit only between pieces, so the last conversion can overshoot it.
    if (out.size() > limit) out.resize(limit);
    return out;
}
