// The reader of a product's XML configuration document: "version" sections per product holding
// "server", "threshold" and "setting" elements, and "priorityfile" elements anywhere.
#pragma once

#include <deque>
#include <string>

namespace Agent {

class ProductConfig;

class ProductConfigParser {
public:
    ProductConfigParser(const std::string& productCode, ProductConfig* target)
        : productCode_(productCode), target_(target) {}

    // Element callbacks; attributes as expat gives them (name, value, ..., null).
    void OnStartElement(const char* name, const char** attributes);
    void OnEndElement(const char* name);
    bool WasFound() const { return found_; }

    void OnServer(const char** attributes);
    void OnVersion(const char** attributes);
    void OnThreshold(const char** attributes);
    void OnSetting(const char** attributes);
    void OnPriorityFile(const char** attributes);

private:
    std::deque<std::string> elements_;
    bool inSection_ = false;
    bool found_ = false;
    std::string productCode_;
    ProductConfig* target_;
};

}  // namespace Agent
