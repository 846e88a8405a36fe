/*
 * Reads JSON text into Element trees and writes them back as text. Parse hands nlohmann's SAX
 * events to a TreeBuilder, which fills the caller's root element in place, and LocateError turns
 * the position of a failure into line and offset. Write walks the tree recursively through
 * WriteValue and appends to a single string. Object is a plain list searched from the front, so
 * member order and repeated names last from reading to writing.
 */
#include "Json.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace Json {

namespace {
// The As... methods return references, so a wrong kind needs an empty value that outlives the
// call; these are shared by all elements.
const std::string kEmptyString;
const Array kEmptyArray;
const Object kEmptyObject;
}  // namespace

// ---- Object ---------------------------------------------------------------

const Element* Object::Find(std::string_view name) const {
    // A linear search with exact, case-sensitive names. The first match is returned, so later
    // members of the same name are reached only by iterating.
    for (const Member& m : members_)
        if (m.name == name) return &m.value;
    return nullptr;
}

Element* Object::Find(std::string_view name) {
    for (Member& m : members_)
        if (m.name == name) return &m.value;
    return nullptr;
}

Element& Object::operator[](std::string_view name) {
    if (Element* e = Find(name)) return *e;
    // Even a lookup of an absent name adds a member here; use Find to look without changing the
    // object.
    return Append(name, Element());
}

Element& Object::Append(std::string_view name, Element value) {
    members_.push_back(Member{std::string(name), std::move(value)});
    // The reference points into the vector, and a later Append or Erase may leave it dangling.
    return members_.back().value;
}

size_t Object::Erase(std::string_view name) {
    size_t before = members_.size();
    std::erase_if(members_, [&](const Member& m) { return m.name == name; });
    return before - members_.size();
}

size_t Object::Size() const {
    return members_.size();
}
bool Object::Empty() const {
    return members_.empty();
}
Object::iterator Object::begin() {
    return members_.begin();
}
Object::iterator Object::end() {
    return members_.end();
}
Object::const_iterator Object::begin() const {
    return members_.begin();
}
Object::const_iterator Object::end() const {
    return members_.end();
}
bool Object::operator==(const Object& other) const {
    // Compares position by position, so {"a":1,"b":2} and {"b":2,"a":1} are not equal.
    return members_ == other.members_;
}

// ---- Element --------------------------------------------------------------

Element::Element(Array value) : kind_(Kind::Array), array_(std::move(value)) {}
Element::Element(Object value) : kind_(Kind::Object), object_(std::move(value)) {}

const std::string& Element::AsString() const {
    return kind_ == Kind::String ? string_ : kEmptyString;
}
const Array& Element::AsArray() const {
    return kind_ == Kind::Array ? array_ : kEmptyArray;
}
const Object& Element::AsObject() const {
    return kind_ == Kind::Object ? object_ : kEmptyObject;
}

Array& Element::MakeArray() {
    // The assignment replaces the whole element, so nothing of the former kind stays behind. An
    // element that is an array already keeps its items, which TreeBuilder relies on when it adds
    // to an open container.
    if (kind_ != Kind::Array) *this = Element(Array{});
    return array_;
}

Object& Element::MakeObject() {
    if (kind_ != Kind::Object) *this = Element(Object{});
    return object_;
}

bool Element::operator==(const Element& other) const {
    // Only the field belonging to the kind is compared. The number 0 and null differ here although
    // their number_ fields are equal.
    if (kind_ != other.kind_) return false;
    switch (kind_) {
        case Kind::Null:
            return true;
        case Kind::Boolean:
            return boolean_ == other.boolean_;
        case Kind::Number:
            return number_ == other.number_;
        case Kind::String:
            return string_ == other.string_;
        case Kind::Array:
            return array_ == other.array_;
        case Kind::Object:
            return object_ == other.object_;
    }
    return false;
}

// ---- Reader ---------------------------------------------------------------

namespace {

// Builds our tree from nlohmann's SAX events, so duplicate member names and
// member order survive (nlohmann's own object type would fold them).
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    // Keeps a reference to the root, which must outlive the builder. Each value event passes
    // through Put; returning false from an event stops the parser.
    explicit TreeBuilder(Element& root) : root_(root) {}

    bool null() override { return Put(Element()); }
    bool boolean(bool v) override { return Put(Element(v)); }
    // Element holds all numbers as double, so whole numbers beyond 2^53 may be rounded.
    bool number_integer(number_integer_t v) override { return Put(Element(static_cast<double>(v))); }
    bool number_unsigned(number_unsigned_t v) override { return Put(Element(static_cast<double>(v))); }
    bool number_float(number_float_t v, const string_t&) override { return Put(Element(v)); }
    bool string(string_t& v) override { return Put(Element(std::move(v))); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override {
        if (!Deeper()) return false;
        // Put attaches the container to its parent before it is pushed. The order matters: pushed
        // first, it would be taken for its own parent.
        Element* e = Put(Element(Object{})) ? last_ : nullptr;
        if (!e) return false;
        stack_.push_back(e);
        return true;
    }
    bool key(string_t& k) override {
        // The name waits here until the value's event arrives. Put uses it up at once, before a
        // nested object can overwrite it.
        pendingKey_ = std::move(k);
        return true;
    }
    bool end_object() override {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        if (!Deeper()) return false;
        Element* e = Put(Element(Array{})) ? last_ : nullptr;
        if (!e) return false;
        stack_.push_back(e);
        return true;
    }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        // The parser reports the error here instead of throwing; position and text are kept for
        // Parse to pass on.
        failed_ = true;
        errorPosition_ = position;
        errorMessage_ = ex.what();
        return false;
    }

    bool failed_ = false;
    size_t errorPosition_ = 0;
    std::string errorMessage_;

private:
    // Trees are freed and written recursively; a hostile text must not
    // nest deeper than the stack can take.
    bool Deeper() {
        // With 512 containers open, the next opening bracket is refused. WriteValue and the
        // destructors recurse once or more per level, so raising the limit costs stack there.
        if (stack_.size() < kMaxDepth) return true;
        failed_ = true;
        errorMessage_ = "nesting too deep";
        return false;
    }
    static constexpr size_t kMaxDepth = 512;

    bool Put(Element value) {
        // With no container open, this value is the root itself.
        if (stack_.empty()) {
            root_ = std::move(value);
            last_ = &root_;
            return true;
        }
        Element* top = stack_.back();
        if (top->IsObject()) {
            // Append, not operator[], so that a repeated name becomes a second member instead of
            // replacing the first.
            last_ = &top->MakeObject().Append(pendingKey_, std::move(value));
        } else {
            Array& a = top->MakeArray();
            a.push_back(std::move(value));
            last_ = &a.back();
        }
        return true;
    }

    Element& root_;
    Element* last_ = nullptr;
    std::vector<Element*> stack_;  // containers being filled; pointers stay valid
                                   // because only the innermost one grows
    std::string pendingKey_;
};

void LocateError(std::string_view text, size_t position, ParseError& error) {
    // nlohmann counts the position from 1 at the offending character.
    size_t at = position > 0 ? position - 1 : 0;
    // An error at the end of input can be counted past the last character; the clamp keeps the
    // loop below inside the text.
    if (at > text.size()) at = text.size();
    int line = 0;
    size_t lineStart = 0;
    for (size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    error.line = line;
    error.offset = static_cast<int>(at - lineStart);
}

}  // namespace

bool Parse(std::string_view text, Element& out, ParseError* error) {
    // The tree is built straight into `out`, which is why a failed parse can leave part of it
    // there.
    TreeBuilder builder(out);
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
        if (!ok && builder.failed_ && builder.errorPosition_ == 0) {
            // Stopped by the builder itself (depth): no position from the parser.
            builder.errorPosition_ = 1;
        }
    } catch (const std::exception& ex) {
        builder.failed_ = true;
        builder.errorMessage_ = ex.what();
    }
    // Both are asked, as an exception sets only failed_ and leaves `ok` as it was.
    if (ok && !builder.failed_) return true;
    if (error) {
        error->message = builder.errorMessage_.empty() ? "parse error" : builder.errorMessage_;
        LocateError(text, builder.errorPosition_, *error);
    }
    return false;
}

// ---- Writer ---------------------------------------------------------------

namespace {

void WriteString(const std::string& s, std::string& out) {
    out += '"';
    // The bytes must be unsigned: as a signed char, a UTF-8 byte such as 0xC3 would be negative
    // and fall under the `< 0x20` test.
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    // Everything else is copied unchanged, so UTF-8 stays as it is and "/" gets no
                    // backslash.
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

void WriteNumber(double v, NumberStyle style, std::string& out) {
    char buf[40];
    if (!std::isfinite(v)) {
        out += "0";  // JSON has no text for these
        return;
    }
    if (style == NumberStyle::Fixed) {
        // "%f" of a huge value runs to hundreds of digits; the buffer would cut it.
        std::string fixed(static_cast<size_t>(std::snprintf(nullptr, 0, "%f", v)), '\0');
        // The first call only measured: 5 needs the 8 characters of "5.000000". The size + 1 makes
        // room for the closing zero, which lands on the string's own terminator.
        std::snprintf(fixed.data(), fixed.size() + 1, "%f", v);
        out += fixed;
        return;
    }
    // Below 2^53 whole doubles are exact, so 5 is written "5". Larger ones take the other branch,
    // where 1e20 becomes "1e+20".
    if (v == std::trunc(v) && std::fabs(v) < 9007199254740992.0) {
        std::snprintf(buf, sizeof buf, "%.0f", v);
    } else {
        // 17 significant digits are enough to read back the same double; 0.5 still comes out as
        // "0.5", since %g drops trailing zeros.
        std::snprintf(buf, sizeof buf, "%.17g", v);
    }
    out += buf;
}

void Indent(int depth, std::string& out) {
    out.append(static_cast<size_t>(depth), '\t');
}

// The caller has already placed the cursor, so a value starts without indentation. `depth` is that
// of the line it starts on: items go one tab deeper, and the closing bracket returns to `depth`.
void WriteValue(const Element& e, int depth, NumberStyle style, std::string& out) {
    switch (e.GetKind()) {
        case Kind::Null:
            out += "null";
            break;
        case Kind::Boolean:
            out += e.AsBoolean() ? "true" : "false";
            break;
        case Kind::Number:
            WriteNumber(e.AsNumber(), style, out);
            break;
        case Kind::String:
            WriteString(e.AsString(), out);
            break;
        case Kind::Array: {
            const Array& a = e.AsArray();
            // Empty containers stay on one line; without this case they would be split over two.
            if (a.empty()) {
                out += "[]";
                break;
            }
            out += "[\n";
            for (size_t i = 0; i < a.size(); ++i) {
                Indent(depth + 1, out);
                WriteValue(a[i], depth + 1, style, out);
                out += i + 1 < a.size() ? ",\n" : "\n";
            }
            Indent(depth, out);
            out += ']';
            break;
        }
        case Kind::Object: {
            const Object& o = e.AsObject();
            if (o.Empty()) {
                out += "{}";
                break;
            }
            out += "{\n";
            size_t i = 0, n = o.Size();
            for (const Member& m : o) {
                Indent(depth + 1, out);
                WriteString(m.name, out);
                out += " : ";
                WriteValue(m.value, depth + 1, style, out);
                // The counter is raised before the comparison, so with n = 2 the first member gets
                // a comma and the second only the line break.
                out += ++i < n ? ",\n" : "\n";
            }
            Indent(depth, out);
            out += '}';
            break;
        }
    }
}

}  // namespace

void Write(const Element& value, std::string& out, NumberStyle numbers) {
    // Appends to `out` without clearing it, and adds no line break after the value.
    WriteValue(value, 0, numbers, out);
}

std::string Write(const Element& value, NumberStyle numbers) {
    std::string out;
    Write(value, out, numbers);
    return out;
}

}  // namespace Json
