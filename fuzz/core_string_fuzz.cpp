// Fuzzes the Core string's edits (set, append, prepend, replace, replace-all, with ranges from
// outside and from its own text) on a fixed and a growable string against a std::string model cut
// at the capacity the same way.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Core/Basics/Text/CString.h"

namespace {

// Keeps a plain text beside the string under test and applies every edit to both, with the input
// bytes choosing the edit and its arguments. After each step Run cuts the model to its limit and
// Check compares the two, so the next step starts from equal texts. The same bytes drive both
// strings, but a step can differ between them because ranges depend on the current length.
struct Model {
    std::string text;
    size_t limit;  // most characters the string holds
    void Cut() {
        if (text.size() > limit) text.resize(limit);
    }
};

template <typename Str>
void Check(const Str& s, const Model& model) {
    // Comparing by length makes zero bytes inside the text count; the terminator must stand right
    // after the last character.
    if (std::string(s.Text(), s.Length()) != model.text || s.Text()[s.Length()] != '\0') __builtin_trap();
}

template <typename Str>
void Run(Str& s, Model model, const uint8_t* data, size_t size) {
    size_t at = 0;
    const auto next = [&]() -> uint32_t { return at < size ? data[at++] : 0; };
    while (at < size) {
        const uint32_t op = next() % 6;
        const uint32_t a = next(), b = next();
        const bool own = a & 1 && s.Length() > 0;
        std::string piece;
        TextRange range;
        if (own) {
            // For length 10, a = 7 and b = 13 give from 3 and to 6. The range may be empty or
            // reach the end, and piece is copied now because the edit may change the bytes the
            // range points at.
            const uint32_t from = b % s.Length();
            const uint32_t to = from + (a >> 1) % (s.Length() - from + 1);
            piece.assign(s.Text() + from, to - from);
            range = {s.Text() + from, s.Text() + to};
        } else {
            // Up to 39 characters, more than the fixed string holds, so that a single edit can
            // overflow it.
            piece.assign(b % 40, char('a' + a % 26));
            range = {piece.data(), piece.data() + piece.size()};
        }
        switch (op) {
            case 0:
                s.Set(range);
                model.text = piece;
                break;
            case 1:
                s.Append(range);
                model.text += piece;
                break;
            case 2:
                // A full fixed string stays as it is.
                if (model.text.size() < model.limit) model.text = piece + model.text;
                // When there is room, the end of the old text falls off: 5 characters before 20
                // leave the 5 and the first 18 at a limit of 23.
                s.Prepend(range);
                break;
            case 3: {
                const uint32_t start = s.Length() ? a % (s.Length() + 1) : 0;
                const uint32_t end = start + b % 8;
                // The end may lie past the text: at length 5, start 4 and end 10 replace just the
                // last character. The string gets the unclamped end.
                const size_t clamped = std::min<size_t>(end, model.text.size());
                model.text = model.text.substr(0, start) + piece + model.text.substr(clamped);
                s.Replace(start, end, range);
                break;
            }
            case 4: {
                // a = 5 and b = 4 replace "bb" by "c", at most once; a % 4 of 0 sets no limit on
                // the count.
                const std::string pattern(1 + a % 2, char('a' + b % 3));
                const std::string replacement(b % 3, char('a' + a % 3));
                s.ReplaceAll({pattern.data(), pattern.data() + pattern.size()},
                             {replacement.data(), replacement.data() + replacement.size()}, 1, int(a % 4));
                // The model replaces one at a time, cutting as the string does.
                size_t p = 0;
                int count = 0;
                while (p < model.text.size()) {
                    const size_t found = model.text.find(pattern, p);
                    if (found == std::string::npos) break;
                    model.text.replace(found, pattern.size(), replacement);
                    model.Cut();
                    // Going on after the inserted text keeps "a" to "aa" from matching its own
                    // result forever; the cut may have left the text shorter than that point.
                    p = std::min(found + replacement.size(), model.text.size());
                    if (a % 4 > 0 && ++count >= int(a % 4)) break;
                }
                break;
            }
            case 5:
                s.Clear();
                model.text.clear();
                break;
        }
        model.Cut();
        Check(s, model);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2048) return 0;
    CStringN<24> fixed;
    Run(fixed, Model{"", 23}, data, size);
    CString growable;
    Run(growable, Model{"", 1u << 20}, data, size);
    return 0;
}
