// JSON element trees, reader and writer shared by the Agent and its clients.
//
// Objects keep their members in order and may hold a name twice; lookups
// answer the first member of a name. The writer produces the one layout that
// every JSON text of the system uses (one member or item per line, tab
// indentation, `"name" : value`), which clients scan as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Json {

struct Member;
class Element;

using Array = std::vector<Element>;

enum class Kind { Null, Boolean, Number, String, Array, Object };

// An ordered list of named members.
class Object {
public:
    using iterator = std::vector<Member>::iterator;
    using const_iterator = std::vector<Member>::const_iterator;

    // First member named `name`, or null.
    const Element* Find(std::string_view name) const;
    Element* Find(std::string_view name);
    // First member named `name`; appends a null member when there is none.
    Element& operator[](std::string_view name);
    // Appends a member even when the name exists already.
    Element& Append(std::string_view name, Element value);
    // Removes every member named `name`; answers how many went.
    size_t Erase(std::string_view name);

    size_t Size() const;
    bool Empty() const;
    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;

    bool operator==(const Object& other) const;

private:
    std::vector<Member> members_;
};

// One JSON value of any kind.
class Element {
public:
    // Constructors are defined below `Member`, which must be complete first.
    Element();
    Element(std::nullptr_t);
    Element(bool value);
    Element(double value);
    Element(int value);
    Element(unsigned value);
    Element(int64_t value);
    Element(uint64_t value);
    Element(const char* value);
    Element(std::string value);
    Element(std::string_view value);
    Element(Array value);
    Element(Object value);

    Kind GetKind() const { return kind_; }
    bool IsNull() const { return kind_ == Kind::Null; }
    bool IsBoolean() const { return kind_ == Kind::Boolean; }
    bool IsNumber() const { return kind_ == Kind::Number; }
    bool IsString() const { return kind_ == Kind::String; }
    bool IsArray() const { return kind_ == Kind::Array; }
    bool IsObject() const { return kind_ == Kind::Object; }

    // Values; a wrong kind answers the kind's empty value.
    bool AsBoolean() const { return kind_ == Kind::Boolean && boolean_; }
    double AsNumber() const { return kind_ == Kind::Number ? number_ : 0.0; }
    const std::string& AsString() const;
    const Array& AsArray() const;
    const Object& AsObject() const;
    // Mutable views turn the element into that kind first (dropping its value
    // when it was another kind), as assigning through a document does.
    Array& MakeArray();
    Object& MakeObject();

    bool operator==(const Element& other) const;

private:
    Kind kind_ = Kind::Null;
    bool boolean_ = false;
    double number_ = 0.0;
    std::string string_;
    Array array_;
    Object object_;
};

struct Member {
    std::string name;
    Element value;
    bool operator==(const Member& other) const = default;
};

inline Element::Element() = default;
inline Element::Element(std::nullptr_t) {}
inline Element::Element(bool value) : kind_(Kind::Boolean), boolean_(value) {}
inline Element::Element(double value) : kind_(Kind::Number), number_(value) {}
inline Element::Element(int value) : Element(static_cast<double>(value)) {}
inline Element::Element(unsigned value) : Element(static_cast<double>(value)) {}
inline Element::Element(int64_t value) : Element(static_cast<double>(value)) {}
inline Element::Element(uint64_t value) : Element(static_cast<double>(value)) {}
inline Element::Element(const char* value) : kind_(Kind::String), string_(value ? value : "") {}
inline Element::Element(std::string value) : kind_(Kind::String), string_(std::move(value)) {}
inline Element::Element(std::string_view value) : kind_(Kind::String), string_(value) {}

// Where a text failed to parse: zero-based line and offset within the line.
struct ParseError {
    std::string message;
    int line = 0;
    int offset = 0;
};

// Parses `text` (one JSON value, blanks around it allowed). On failure answers
// false, leaves `error` filled in and `out` unspecified.
bool Parse(std::string_view text, Element& out, ParseError* error = nullptr);

// How the writer spells numbers.
enum class NumberStyle {
    Shortest,  // integers without a fraction, others with every digit they need
    Fixed,     // printf's "%f": six decimals always (the agent client's request bodies)
};

// Writes `value` in the system's layout (see the file comment).
std::string Write(const Element& value, NumberStyle numbers = NumberStyle::Shortest);
void Write(const Element& value, std::string& out, NumberStyle numbers = NumberStyle::Shortest);

}  // namespace Json
