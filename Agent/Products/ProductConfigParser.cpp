#include "Agent/Products/ProductConfigParser.h"

#include <expat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Agent/Products/ProductConfig.h"

namespace Agent {

namespace {

using Handler = void (ProductConfigParser::*)(const char** attributes);

struct ElementRow {
    const char* name;
    Handler handler;
};

constexpr ElementRow kElements[] = {
    {"server", &ProductConfigParser::OnServer},
    {"version", &ProductConfigParser::OnVersion},
    {"threshold", &ProductConfigParser::OnThreshold},
    {"setting", &ProductConfigParser::OnSetting},
    {"priorityfile", &ProductConfigParser::OnPriorityFile},
};

// The whole text as a decimal number of the type's range; -1 (the "absent" value) otherwise.
int64_t ReadDecimal(const char* text, int64_t low, int64_t high) {
    if (text == nullptr || *text == '\0') return -1;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high) return -1;
    return value;
}

void XMLCALL StartElement(void* user, const XML_Char* name, const XML_Char** attributes) {
    static_cast<ProductConfigParser*>(user)->OnStartElement(name, attributes);
}

void XMLCALL EndElement(void* user, const XML_Char* name) {
    static_cast<ProductConfigParser*>(user)->OnEndElement(name);
}

}  // namespace

void ProductConfigParser::OnStartElement(const char* name, const char** attributes) {
    for (const ElementRow& row : kElements) {
        if (std::strcmp(row.name, name) == 0) {
            (this->*row.handler)(attributes);
            break;
        }
    }
    elements_.emplace_back(name);
}

void ProductConfigParser::OnEndElement(const char* name) {
    if (std::strcmp(name, "version") == 0) inSection_ = false;
    if (!elements_.empty()) elements_.pop_back();
}

void ProductConfigParser::OnVersion(const char** attributes) {
    for (const char** a = attributes; a[0] != nullptr; a += 2) {
        if (std::strcmp(a[0], "product") == 0 && productCode_ == a[1]) {
            inSection_ = true;
            found_ = true;
        }
    }
}

void ProductConfigParser::OnServer(const char** attributes) {
    if (!inSection_) return;
    std::string url, id;
    for (const char** a = attributes; a[0] != nullptr; a += 2) {
        if (std::strcmp(a[0], "url") == 0) url = a[1];
        if (std::strcmp(a[0], "id") == 0) id = a[1];
        if (!url.empty() && !id.empty()) {
            target_->AddServer(id, url);
            return;
        }
    }
}

void ProductConfigParser::OnThreshold(const char** attributes) {
    if (!inSection_) return;
    int64_t speed = -1, red = -1, yellow = -1;
    for (const char** a = attributes; a[0] != nullptr; a += 2) {
        if (std::strcmp(a[0], "speed") == 0) speed = ReadDecimal(a[1], LLONG_MIN, LLONG_MAX);
        if (std::strcmp(a[0], "red") == 0) red = ReadDecimal(a[1], INT32_MIN, INT32_MAX);
        if (std::strcmp(a[0], "yellow") == 0) yellow = ReadDecimal(a[1], INT32_MIN, INT32_MAX);
    }
    if (speed == -1 || red == -1 || yellow == -1) return;
    target_->AddThreshold(int32_t(red), int32_t(yellow), speed);
}

void ProductConfigParser::OnSetting(const char** attributes) {
    if (!inSection_) return;
    std::string name, value;
    for (const char** a = attributes; a[0] != nullptr; a += 2) {
        if (std::strcmp(a[0], "name") == 0) name = a[1];
        if (std::strcmp(a[0], "value") == 0) value = a[1];
    }
    if (!name.empty()) target_->SetSetting(name, value);
}

void ProductConfigParser::OnPriorityFile(const char** attributes) {
    std::string product, type, url;
    for (const char** a = attributes; a[0] != nullptr; a += 2) {
        if (std::strcmp(a[0], "product") == 0) product = a[1];
        if (std::strcmp(a[0], "type") == 0) type = a[1];
        if (std::strcmp(a[0], "url") == 0) url = a[1];
    }
    if (!product.empty() && !type.empty()) target_->AddPriorityFile(product, type, url);
}

bool ProductConfig::Parse(const std::string& productCode) {
    ProductConfigParser reader(productCode, this);
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) return false;
    XML_SetUserData(parser, &reader);
    XML_SetElementHandler(parser, StartElement, EndElement);
    bool ok = true;
    // expat takes an int length: a larger document is read in pieces.
    const char* text = document.data();
    std::size_t left = document.size();
    do {
        const int piece = int(std::min<std::size_t>(left, 1 << 30));
        left -= std::size_t(piece);
        ok = XML_Parse(parser, text, piece, left == 0) == XML_STATUS_OK;
        text += piece;
    } while (ok && left > 0);
    XML_ParserFree(parser);
    return ok && reader.WasFound();
}

}  // namespace Agent
