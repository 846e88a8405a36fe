// XML property-list reader (on expat) and writer.
#include "Platform/Foundation/PropertyList.h"

#include <expat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace Vexmoor::Platform::Foundation {

PlistValue PlistValue::String(std::string text) {
    PlistValue v;
    v.kind_ = Kind::String;
    v.text_ = std::move(text);
    return v;
}
PlistValue PlistValue::Integer(int64_t value) {
    PlistValue v;
    v.kind_ = Kind::Integer;
    v.integer_ = value;
    return v;
}
PlistValue PlistValue::Real(double value) {
    PlistValue v;
    v.kind_ = Kind::Real;
    v.real_ = value;
    return v;
}
PlistValue PlistValue::Boolean(bool value) {
    PlistValue v;
    v.kind_ = Kind::Boolean;
    v.boolean_ = value;
    return v;
}
PlistValue PlistValue::Date(std::string isoText) {
    PlistValue v;
    v.kind_ = Kind::Date;
    v.text_ = std::move(isoText);
    return v;
}
PlistValue PlistValue::Data(std::vector<uint8_t> bytes) {
    PlistValue v;
    v.kind_ = Kind::Data;
    v.data_ = std::move(bytes);
    return v;
}
PlistValue PlistValue::Array() {
    PlistValue v;
    v.kind_ = Kind::Array;
    return v;
}
PlistValue PlistValue::Dictionary() {
    PlistValue v;
    v.kind_ = Kind::Dictionary;
    return v;
}

const PlistValue* PlistValue::Find(std::string_view key) const {
    for (const auto& [k, v] : members_) {
        if (k == key) return &v;
    }
    return nullptr;
}

const std::string* PlistValue::FindString(std::string_view key) const {
    const PlistValue* v = Find(key);
    return v && v->Is(Kind::String) ? &v->text_ : nullptr;
}

void PlistValue::Set(std::string key, PlistValue value) {
    for (auto& [k, v] : members_) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    members_.emplace_back(std::move(key), std::move(value));
}

bool PlistValue::Remove(std::string_view key) {
    for (auto it = members_.begin(); it != members_.end(); ++it) {
        if (it->first == key) {
            members_.erase(it);
            return true;
        }
    }
    return false;
}

namespace {

constexpr size_t kMaxDepth = 256;
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool DecodeBase64(const std::string& text, std::vector<uint8_t>* out) {
    uint32_t bits = 0;
    int count = 0;
    bool padding = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '=') {
            padding = true;
            continue;
        }
        const int v = Base64Value(c);
        if (v < 0 || padding) return false;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out->push_back(static_cast<uint8_t>(bits >> count));
        }
    }
    return true;
}

std::string EncodeBase64(const std::vector<uint8_t>& bytes) {
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    if (i + 1 == bytes.size()) {
        const uint32_t v = bytes[i] << 16;
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

bool IsBlank(const std::string& s) {
    return s.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Parser state shared with expat's callbacks.
struct Reader {
    struct Frame {
        std::string element;
        PlistValue value;
        std::string text;
        std::string pendingKey;
        bool hasKey = false;
    };

    XML_Parser parser = nullptr;
    std::vector<Frame> stack;
    bool sawPlist = false;
    bool plistOpen = false;
    std::optional<PlistValue> root;
    std::string error;

    void Fail(std::string why) {
        if (error.empty()) error = std::move(why);
        XML_StopParser(parser, XML_FALSE);
    }

    static bool IsContainer(const std::string& e) { return e == "dict" || e == "array"; }

    void Start(const char* name) {
        if (!error.empty()) return;
        const std::string element = name;
        if (element == "plist") {
            if (sawPlist || !stack.empty()) return Fail("misplaced <plist>");
            sawPlist = plistOpen = true;
            return;
        }
        if (stack.size() >= kMaxDepth) return Fail("property list nested too deeply");
        if (!stack.empty() && !IsContainer(stack.back().element)) {
            return Fail("element <" + element + "> inside <" + stack.back().element + ">");
        }
        if (element == "key") {
            if (stack.empty() || stack.back().element != "dict" || stack.back().hasKey) {
                return Fail("misplaced <key>");
            }
        } else if (!stack.empty() && stack.back().element == "dict" && !stack.back().hasKey) {
            return Fail("dictionary value without a key");
        } else if (stack.empty() && root) {
            return Fail("more than one top-level value");
        }
        Frame frame;
        frame.element = element;
        if (element == "dict") {
            frame.value = PlistValue::Dictionary();
        } else if (element == "array") {
            frame.value = PlistValue::Array();
        } else if (element != "key" && element != "string" && element != "integer" && element != "real" &&
                   element != "true" && element != "false" && element != "date" && element != "data") {
            return Fail("unknown element <" + element + ">");
        }
        stack.push_back(std::move(frame));
    }

    void End(const char* name) {
        if (!error.empty()) return;
        if (strcmp(name, "plist") == 0) {
            plistOpen = false;
            return;
        }
        if (stack.empty()) return Fail("unbalanced element");
        Frame frame = std::move(stack.back());
        stack.pop_back();
        const std::string& e = frame.element;
        if (e == "key") {
            stack.back().pendingKey = std::move(frame.text);
            stack.back().hasKey = true;
            return;
        }
        PlistValue value;
        if (e == "dict" || e == "array") {
            if (e == "dict" && frame.hasKey) return Fail("key without a value");
            value = std::move(frame.value);
        } else if (e == "string") {
            value = PlistValue::String(std::move(frame.text));
        } else if (e == "integer") {
            errno = 0;
            char* end = nullptr;
            const char* start = frame.text.c_str();
            while (*start == ' ' || *start == '\t' || *start == '\n' || *start == '\r') ++start;
            long long v = strtoll(start, &end, 0);
            if (end == start || !IsBlank(end) || errno == ERANGE) {
                // Values above the signed range are written as unsigned numbers.
                errno = 0;
                const unsigned long long u = strtoull(start, &end, 0);
                if (end == start || !IsBlank(end) || errno == ERANGE || *start == '-') {
                    return Fail("bad integer '" + frame.text + "'");
                }
                v = static_cast<long long>(u);
            }
            value = PlistValue::Integer(v);
        } else if (e == "real") {
            char* end = nullptr;
            const double v = strtod(frame.text.c_str(), &end);
            if (end == frame.text.c_str() || !IsBlank(end)) return Fail("bad real '" + frame.text + "'");
            value = PlistValue::Real(v);
        } else if (e == "true" || e == "false") {
            if (!IsBlank(frame.text)) return Fail("text inside <" + e + "/>");
            value = PlistValue::Boolean(e == "true");
        } else if (e == "date") {
            value = PlistValue::Date(std::move(frame.text));
        } else {  // data
            std::vector<uint8_t> bytes;
            if (!DecodeBase64(frame.text, &bytes)) return Fail("bad base64 data");
            value = PlistValue::Data(std::move(bytes));
        }
        if (stack.empty()) {
            root = std::move(value);
            return;
        }
        Frame& parent = stack.back();
        if (parent.element == "dict") {
            parent.value.Set(std::move(parent.pendingKey), std::move(value));
            parent.pendingKey.clear();
            parent.hasKey = false;
        } else {
            parent.value.Append(std::move(value));
        }
    }

    void Text(const char* s, int length) {
        if (!error.empty()) return;
        if (stack.empty()) {
            if (!IsBlank(std::string(s, static_cast<size_t>(length)))) Fail("text outside of any value");
            return;
        }
        Frame& frame = stack.back();
        if (IsContainer(frame.element)) {
            if (!IsBlank(std::string(s, static_cast<size_t>(length))))
                Fail("text inside <" + frame.element + ">");
            return;
        }
        frame.text.append(s, static_cast<size_t>(length));
    }
};

void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char**) {
    static_cast<Reader*>(user)->Start(name);
}
void XMLCALL OnEnd(void* user, const XML_Char* name) {
    static_cast<Reader*>(user)->End(name);
}
void XMLCALL OnText(void* user, const XML_Char* s, int length) {
    static_cast<Reader*>(user)->Text(s, length);
}

void AppendEscaped(std::string& out, const std::string& text) {
    for (unsigned char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\r':
                out += "&#13;";
                break;  // a literal one would read back as a line feed
            default:
                // Other control characters cannot appear in XML 1.0 at all.
                if (c >= 0x20 || c == '\t' || c == '\n') out += static_cast<char>(c);
                break;
        }
    }
}

void WriteValue(std::string& out, const PlistValue& value, int depth) {
    const std::string indent(static_cast<size_t>(depth), '\t');
    out += indent;
    switch (value.kind()) {
        case PlistValue::Kind::String:
            out += "<string>";
            AppendEscaped(out, value.text());
            out += "</string>\n";
            break;
        case PlistValue::Kind::Integer:
            out += "<integer>" + std::to_string(value.integer()) + "</integer>\n";
            break;
        case PlistValue::Kind::Real: {
            char buffer[64];
            snprintf(buffer, sizeof buffer, "%.17g", value.real());
            out += "<real>";
            out += buffer;
            out += "</real>\n";
            break;
        }
        case PlistValue::Kind::Boolean:
            out += value.boolean() ? "<true/>\n" : "<false/>\n";
            break;
        case PlistValue::Kind::Date:
            out += "<date>";
            AppendEscaped(out, value.text());
            out += "</date>\n";
            break;
        case PlistValue::Kind::Data:
            out += "<data>" + EncodeBase64(value.data()) + "</data>\n";
            break;
        case PlistValue::Kind::Array:
            if (value.items().empty()) {
                out += "<array/>\n";
                break;
            }
            out += "<array>\n";
            for (const PlistValue& item : value.items()) WriteValue(out, item, depth + 1);
            out += indent + "</array>\n";
            break;
        case PlistValue::Kind::Dictionary:
            if (value.members().empty()) {
                out += "<dict/>\n";
                break;
            }
            out += "<dict>\n";
            for (const auto& [key, member] : value.members()) {
                out += indent + "\t<key>";
                AppendEscaped(out, key);
                out += "</key>\n";
                WriteValue(out, member, depth + 1);
            }
            out += indent + "</dict>\n";
            break;
    }
}

}  // namespace

std::optional<PlistValue> ParsePropertyList(std::string_view xml, std::string* error) {
    Reader reader;
    reader.parser = XML_ParserCreate("UTF-8");
    if (!reader.parser) {
        if (error) *error = "out of memory";
        return std::nullopt;
    }
    XML_SetUserData(reader.parser, &reader);
    XML_SetElementHandler(reader.parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(reader.parser, OnText);
    // Feed in pieces: expat takes an int length.
    bool ok = true;
    size_t offset = 0;
    do {
        const size_t piece = std::min<size_t>(xml.size() - offset, 1 << 20);
        const bool last = offset + piece == xml.size();
        if (XML_Parse(reader.parser, xml.data() + offset, static_cast<int>(piece), last) ==
            XML_STATUS_ERROR) {
            ok = false;
            if (reader.error.empty()) {
                reader.error = std::string(XML_ErrorString(XML_GetErrorCode(reader.parser))) + " at line " +
                               std::to_string(XML_GetCurrentLineNumber(reader.parser));
            }
            break;
        }
        offset += piece;
    } while (offset < xml.size());
    XML_ParserFree(reader.parser);
    if (ok && !reader.error.empty()) ok = false;
    if (ok && !reader.root) {
        ok = false;
        reader.error = "no value in the property list";
    }
    if (!ok) {
        if (error) *error = reader.error;
        return std::nullopt;
    }
    return std::move(reader.root);
}

std::string WritePropertyList(const PlistValue& value) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    WriteValue(out, value, 0);
    out += "</plist>\n";
    return out;
}

std::optional<PlistValue> ReadPropertyListFile(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path;
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParsePropertyList(text.str(), error);
}

bool WritePropertyListFile(const std::string& path, const PlistValue& value, mode_t mode) {
    const std::string text = WritePropertyList(value);
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = fchmod(fd, mode) == 0;
    size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    ok = ok && rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

}  // namespace Vexmoor::Platform::Foundation
