// Install scripts, symbol documents and uninstall files reach the installer's XML loader.
#include <cstddef>
#include <cstdint>

#include "Agent/AgentInstaller/Source/Data/XMLParser.h"

namespace {

// Counts the events; an element that ends must have started.
class CountingParser : public XMLParser {
public:
    long open = 0;
    bool broken = false;

protected:
    InstallerStatus StartDocument() override { return {}; }
    InstallerStatus StartElement(const char* name, const char** attributes) override {
        ++open;
        for (const char** a = attributes; *a; a += 2)
            if (!a[1]) broken = true;  // names and values come in pairs
        return name[0] == 'w' ? InstallerStatus::Warning("w") : InstallerStatus();
    }
    InstallerStatus CharacterData(const char*, int length) override {
        if (length <= 0) broken = true;
        return {};
    }
    InstallerStatus EndElement(const char*) override {
        if (--open < 0) broken = true;
        return {};
    }
    InstallerStatus EndDocument() override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CountingParser parser;
    const InstallerStatus status = parser.LoadXMLFromMemory(data, size);
    if (parser.broken) __builtin_trap();
    // A document that parsed closed every element it opened.
    if (status.Severity() < kSeverityError && parser.open != 0) __builtin_trap();
    return 0;
}
