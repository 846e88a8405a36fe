#include "Packages/Version/ComponentDescription.h"

#include <expat.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "Packages/Pakvane/SFile.h"
#include "Packages/Version/MachOSection.h"
#include "System/File/File.h"
#include "System/String/String.h"

namespace Version {
namespace {

enum class Element : uint8_t { Other, Component, Product, Name, Version };

Element ElementOf(const XML_Char* name) {
    if (std::strcmp(name, "component") == 0) return Element::Component;
    if (std::strcmp(name, "product") == 0) return Element::Product;
    if (std::strcmp(name, "name") == 0) return Element::Name;
    if (std::strcmp(name, "version") == 0) return Element::Version;
    return Element::Other;
}

bool HoldsValue(Element e) {
    return e == Element::Product || e == Element::Name || e == Element::Version;
}

// Values may be laid out over several lines; the value is the text between the blanks.
std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

struct OpenElement {
    Element element;
    std::string text;  // all character data of the element itself, joined
};

struct ParserState {
    std::vector<ComponentRecord>* records;
    const std::string* location;
    FourCC program;
    FourCC component;
    std::string version;
    std::vector<OpenElement> open;
    XML_Parser parser = nullptr;
    bool refused = false;
};

const FourCC& CodeTX2() {
    static const FourCC code("TX2");
    return code;
}
const FourCC& CodeT2() {
    static const FourCC code("T2");
    return code;
}

void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** /*attributes*/) {
    auto* state = static_cast<ParserState*>(user);
    const Element element = ElementOf(name);
    if (element == Element::Component) {
        state->program = FourCC();
        state->component = FourCC();
        state->version.clear();
    }
    state->open.push_back({element, {}});
}

void XMLCALL OnText(void* user, const XML_Char* text, int length) {
    auto* state = static_cast<ParserState*>(user);
    if (state->open.empty() || !HoldsValue(state->open.back().element)) return;
    state->open.back().text.append(text, size_t(length));
}

void XMLCALL OnEnd(void* user, const XML_Char* /*name*/) {
    auto* state = static_cast<ParserState*>(user);
    if (state->open.empty()) return;
    OpenElement& top = state->open.back();
    switch (top.element) {
        case Element::Product:
            state->program = FourCC(Trimmed(top.text).c_str());
            break;
        case Element::Name:
            state->component = FourCC(Trimmed(top.text).c_str());
            break;
        case Element::Version:
            state->version = Trimmed(top.text);
            break;
        default:
            break;
    }
    if (state->program == CodeTX2()) state->program = CodeT2();
    if (top.element == Element::Component)
        state->records->emplace_back(state->program, state->component, *state->location, state->version);
    state->open.pop_back();
}

// Entity declarations are the door to external and self-expanding entities; no description
// needs one, so a document that declares any is refused.
void XMLCALL OnEntityDeclaration(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*) {
    auto* state = static_cast<ParserState*>(user);
    state->refused = true;
    XML_StopParser(state->parser, XML_FALSE);
}

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

bool ReadWholeFile(const char* path, uint32_t mode, std::string* out) {
    Vexmoor::File::FileInfo info;
    if (!Vexmoor::File::GetFileInfoByPath(path, &info) || info.kind != Vexmoor::File::KindFile) return false;
    if (info.size == 0 || info.size > kMaxDescriptionSize) return false;
    Vexmoor::File::Handle* handle = nullptr;
    if (!Vexmoor::File::Open(path, mode, &handle)) return false;
    out->resize(size_t(info.size));
    const bool ok = Vexmoor::File::ReadBytes(handle, out->data(), uint32_t(info.size));
    Vexmoor::File::Close(handle);
    return ok;
}

// Leaves the thread's file-error chain empty however the function ends.
struct ErrorChainReset {
    ~ErrorChainReset() { Vexmoor::File::SetErrorChain(nullptr); }
};

}  // namespace

bool ParseComponentDescription(std::vector<ComponentRecord>* records, const std::string& location,
                               std::string_view document) {
    if (document.size() > kMaxDescriptionSize) return false;
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
    if (!parser) return false;
    ParserState state{records, &location, FourCC(), FourCC(), {}, {}, parser.get()};
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser.get(), OnText);
    XML_SetEntityDeclHandler(parser.get(), OnEntityDeclaration);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    const XML_Status status = XML_Parse(parser.get(), document.data(), int(document.size()), XML_TRUE);
    return status == XML_STATUS_OK && !state.refused;
}

bool ReadBundleComponentFile(const char* locatedPath, std::vector<ComponentRecord>* records) {
    records->clear();
    if (!locatedPath) return false;
    char contents[1025], resources[1025], path[1025];
    Vexmoor::File::MakePath(contents, sizeof contents, locatedPath, "Contents");
    Vexmoor::File::MakePath(resources, sizeof resources, contents, "Resources");
    Vexmoor::File::MakePath(path, sizeof path, resources, kComponentFileName);
    std::string document;
    // Read-only: a bundle the user may not write to is still installed.
    if (!ReadWholeFile(path, Vexmoor::File::ModeReadExisting, &document)) return false;
    return ParseComponentDescription(records, locatedPath, document);
}

bool SplitArchivePath(const std::string& path, std::string* archivePath, std::string* folder) {
    archivePath->clear();
    folder->clear();
    if (path.empty()) return false;
    const size_t hash = path.find('#');
    if (hash == std::string::npos) {
        *archivePath = path;
    } else {
        *archivePath = path.substr(0, hash);
        *folder = path.substr(hash + 1);
    }
    return true;
}

std::string LoadArchiveFileText(uint64_t archive, const char* name) {
    using namespace Vexmoor::Pakvane;
    SFileHandle file = nullptr;
    if (!SFileOpenFile(archive, name, 0, &file)) return {};
    std::string text;
    const int64_t size = SFileGetFileSize(file);
    if (size > 0 && uint64_t(size) <= kMaxDescriptionSize) {
        text.resize(size_t(size));
        uint32_t got = 0;
        if (!SFileReadFile(file, text.data(), uint32_t(size), &got) || got != uint64_t(size)) text.clear();
    }
    SFileCloseFile(file);
    text.resize(std::strlen(text.c_str()));
    return text;
}

bool ReadArchiveComponentFile(const char* locatedPath, std::vector<ComponentRecord>* records) {
    ErrorChainReset reset;
    records->clear();
    if (!locatedPath) return false;
    std::string archivePath, folder;
    if (!SplitArchivePath(locatedPath, &archivePath, &folder)) return false;
    char name[1025];
    if (folder.empty())
        Vexmoor::String::Copy(name, kComponentFileName, sizeof name);
    else
        Vexmoor::File::MakePath(name, sizeof name, folder.c_str(), kComponentFileName);

    // A folder on disk opens as an archive too.
    uint64_t archive = 0;
    if (!Vexmoor::Pakvane::SFileOpenArchive(archivePath.c_str(), 0, 0, &archive)) return false;
    const std::string text = LoadArchiveFileText(archive, name);
    Vexmoor::Pakvane::SFileCloseArchive(archive);
    // A missing file parses as an empty document, which is not well-formed.
    return ParseComponentDescription(records, locatedPath, text);
}

bool ReadMachOComponentSection(const char* locatedPath, std::vector<ComponentRecord>* records) {
    records->clear();
    if (!locatedPath) return false;
    std::FILE* stream = std::fopen(locatedPath, "rb");
    if (!stream) return false;
    std::string text;
    bool ok = IsElfFile(stream) ? ReadElfSectionText(&text, stream, kComponentSection)
                                : ReadMachOSectionText(&text, stream, kComponentSegment, kComponentSection);
    std::fclose(stream);
    if (ok) ok = ParseComponentDescription(records, locatedPath, text);
    return ok;
}

bool ReadRawComponentFile(const char* locatedPath, std::vector<ComponentRecord>* records) {
    records->clear();
    if (!locatedPath) return false;
    Vexmoor::File::FileInfo info;
    if (!Vexmoor::File::GetFileInfoByPath(locatedPath, &info) || info.kind != Vexmoor::File::KindFile)
        return false;
    Vexmoor::File::Handle* handle = nullptr;
    if (!Vexmoor::File::Open(locatedPath, Vexmoor::File::ModeReadExisting, &handle)) return false;
    uint8_t count[4];
    std::string document;
    bool ok = Vexmoor::File::ReadBytesAt(handle, count, 0, sizeof count);
    if (ok) {
        const uint32_t length = uint32_t(count[0]) | uint32_t(count[1]) << 8 | uint32_t(count[2]) << 16 |
                                uint32_t(count[3]) << 24;
        ok = length > 0 && length <= kMaxDescriptionSize && uint64_t(length) + sizeof count <= info.size;
        if (ok) {
            document.resize(length);
            ok = Vexmoor::File::ReadBytesAt(handle, document.data(), sizeof count, length);
        }
    }
    Vexmoor::File::Close(handle);
    return ok && ParseComponentDescription(records, locatedPath, document);
}

}  // namespace Version
