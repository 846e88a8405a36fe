// XML property lists: the value tree, its reader and its writer.
//
// Dictionaries keep their keys in the order they were read or set; the writer keeps that order.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Vexmoor::Platform::Foundation {

class PlistValue {
public:
    enum class Kind { String, Integer, Real, Boolean, Date, Data, Array, Dictionary };
    using Members = std::vector<std::pair<std::string, PlistValue>>;

    PlistValue() : kind_(Kind::String) {}
    static PlistValue String(std::string text);
    static PlistValue Integer(int64_t value);
    static PlistValue Real(double value);
    static PlistValue Boolean(bool value);
    static PlistValue Date(std::string isoText);  // kept as its ISO 8601 text
    static PlistValue Data(std::vector<uint8_t> bytes);
    static PlistValue Array();
    static PlistValue Dictionary();

    Kind kind() const { return kind_; }
    bool Is(Kind k) const { return kind_ == k; }

    // Scalars; each answers its own kind's content (the text for String and Date).
    const std::string& text() const { return text_; }
    int64_t integer() const { return integer_; }
    double real() const { return real_; }
    bool boolean() const { return boolean_; }
    const std::vector<uint8_t>& data() const { return data_; }

    // Arrays.
    const std::vector<PlistValue>& items() const { return items_; }
    void Append(PlistValue value) { items_.push_back(std::move(value)); }

    // Dictionaries.
    const Members& members() const { return members_; }
    // The member of that key, or null.
    const PlistValue* Find(std::string_view key) const;
    // The text of a string member, or null when missing or not a string.
    const std::string* FindString(std::string_view key) const;
    // Replaces the member of that key in place, or appends it.
    void Set(std::string key, PlistValue value);
    // True when a member was removed.
    bool Remove(std::string_view key);

    bool operator==(const PlistValue& other) const = default;

private:
    Kind kind_;
    std::string text_;
    int64_t integer_ = 0;
    double real_ = 0;
    bool boolean_ = false;
    std::vector<uint8_t> data_;
    std::vector<PlistValue> items_;
    Members members_;
};

// Parses an XML property list; on failure answers nothing and, when asked, says why.
std::optional<PlistValue> ParsePropertyList(std::string_view xml, std::string* error = nullptr);
// The XML text of a property list holding `value`.
std::string WritePropertyList(const PlistValue& value);

// Reads and parses a property-list file; nothing when it cannot be read or parsed.
std::optional<PlistValue> ReadPropertyListFile(const std::string& path, std::string* error = nullptr);
// Writes the file whole through a temporary file beside it and a rename; false on any failure.
bool WritePropertyListFile(const std::string& path, const PlistValue& value, mode_t mode = 0644);

}  // namespace Vexmoor::Platform::Foundation
