/*
 * Drives expat over a file, an archive entry or a memory buffer and turns its callbacks into calls
 * of the subclass's handlers. File loads end in InternalLoad, which feeds the parser in chunks
 * between StartDocument and EndDocument; LoadXMLFromMemory does the same for a buffer. Handler
 * results gather in status_, where the worse one wins. No load resets status_, so a second load on
 * the same object starts from what the first one left there.
 */
#include "Agent/AgentInstaller/Source/Data/XMLParser.h"

#include <expat.h>

#include <climits>

#include "Agent/AgentInstaller/Source/Base/InstallerFile.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/PKVFile.h"
#include "Agent/AgentInstaller/Source/Data/InstallDiscLayout.h"
#include "System/File/File.h"

using InstallerUtil::FormatLocalized;

// XML_ParserCreate gives null when memory runs out, so the loads test parser_ before they use it.
XMLParser::XMLParser() : parser_(XML_ParserCreate(nullptr)) {}

XMLParser::~XMLParser() {
    if (parser_) XML_ParserFree(parser_);
}

// expat calls plain functions, so the object comes back through the user-data pointer that Prepare
// sets.
void XMLParser::OnStart(void* self, const char* name, const char** attributes) {
    auto* p = static_cast<XMLParser*>(self);
    p->Fold(p->StartElement(name, attributes));
}

void XMLParser::OnEnd(void* self, const char* name) {
    auto* p = static_cast<XMLParser*>(self);
    p->Fold(p->EndElement(name));
}

void XMLParser::OnText(void* self, const char* text, int length) {
    auto* p = static_cast<XMLParser*>(self);
    p->Fold(p->CharacterData(text, length));
}

void XMLParser::Prepare() {
    // The reset drops the handlers and the user data along with the parse state, so they have to
    // be set again after it, for each load.
    XML_ParserReset(parser_, nullptr);
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &XMLParser::OnStart, &XMLParser::OnEnd);
    XML_SetCharacterDataHandler(parser_, &XMLParser::OnText);
}

InstallerStatus XMLParser::LoadFile(const std::string& path) {
    InstallerFile file;
    status_.MergeIfWorse(file.Open(path));
    if (status_.Severity() >= kSeverityError) return status_;
    return InternalLoad(file.Handle(), path);
}

unsigned XMLParser::CurrentLine() const {
    return parser_ ? unsigned(XML_GetCurrentLineNumber(parser_)) : 0;
}

InstallerStatus XMLParser::LoadFromArchive(uint64_t archive, const char* name) {
    PKVFile file;
    status_.MergeIfWorse(file.OpenFromArchive(name, archive));
    if (status_.Severity() >= kSeverityError) return status_;
    return InternalLoad(file.GetFile(), name ? name : "");
}

InstallerStatus XMLParser::LoadInstallerFile(uint64_t archive, const char* name, bool optional) {
    const std::string wanted = name ? name : "";
    std::string located = LocateInstallCDFile(archive, wanted.c_str());
    if (located.empty()) {
        if (optional) return status_;
        located = wanted;
    }
    const InstallerState& state = GetInstallerState();
    if (state.useLooseFiles && !state.looseFileFolder.empty()) {
        std::string folder = InstallerUtil::ToPosixPath(state.looseFileFolder);
        InstallerUtil::AddTrailingCharacter(folder, '/');
        const std::string loose = folder + InstallerUtil::ToPosixPath(located);
        // Only a regular file counts; a folder of that name falls through to the archive.
        if (Vexmoor::File::Exists(loose.c_str()) == Vexmoor::File::KindFile) return LoadFile(loose);
    }
    return LoadFromArchive(archive, located.c_str());
}

InstallerStatus XMLParser::InternalLoad(Vexmoor::Pakvane::SFileHandle file, const std::string& name) {
    using namespace Vexmoor::Pakvane;
    const std::string posix = InstallerUtil::ToPosixPath(name);
    chunksFed_ = 0;
    const int64_t size = SFileGetFileSize(file);
    // An expat parser that could not be created ends in the same message as a size that could not
    // be read.
    if (size < 0 || !parser_)
        return InstallerStatus::Error(
            FormatLocalized("{Error%dGettingSizeOf%s} (XMLParser::InternalLoad)", 0, posix));
    Prepare();
    Fold(StartDocument());
    int64_t offset = 0;
    do {
        // With kChunkSize at 131072, a file of 131073 bytes goes in as 131072 and then 1, and only
        // the second piece is last. Because the test for last is "<=", a file of exactly 131072
        // bytes ends with its full chunk and needs no empty one after it.
        const int64_t left = size - offset;
        const int len = int(left > kChunkSize ? kChunkSize : left);
        const bool last = left <= kChunkSize;
        // An empty last chunk needs no buffer (expat may have none to give yet).
        void* buffer = len > 0 ? XML_GetBuffer(parser_, len) : nullptr;
        uint32_t got = 0;
        // A short read counts as a failure, since expat would otherwise parse the unfilled rest of
        // its buffer as document text.
        if (len > 0 && (!buffer || !SFileReadFile(file, buffer, uint32_t(len), &got) || got != uint32_t(len)))
            return InstallerStatus::Error(FormatLocalized(
                "{MediaError%dReading%sonDisk%s} {ContactTechSupport} (XMLParser::InternalLoad)", 0, posix,
                InstallerUtil::GetPathVolume(posix)));
        ++chunksFed_;
        // len is 0 only for an empty file. The final call is still made, so that expat can report
        // "no element found".
        const XML_Status parsed =
            len > 0 ? XML_ParseBuffer(parser_, len, last) : XML_Parse(parser_, "", 0, last);
        // This return skips EndDocument, so a subclass cannot count on that handler for its
        // cleanup.
        if (parsed == XML_STATUS_ERROR)
            return InstallerStatus::Error(FormatLocalized(
                "Expat: %s at line %u of \"%s\". {ContactTechSupport} (XMLParser::InternalLoad)",
                XML_ErrorString(XML_GetErrorCode(parser_)), unsigned(XML_GetCurrentLineNumber(parser_)),
                posix));
        offset += len;
        if (last) break;
    } while (true);
    Fold(EndDocument());
    return status_;
}

InstallerStatus XMLParser::LoadXMLFromMemory(const void* buffer, size_t length) {
    if (!parser_) return InstallerStatus::Error("Expat: out of memory. (XMLParser::LoadXMLFromMemory)");
    Prepare();
    Fold(StartDocument());
    const char* bytes = static_cast<const char*>(buffer);
    // One call for the whole buffer; expat takes an int length, so a larger
    // buffer goes in as few pieces as that allows.
    do {
        // A buffer of up to INT_MAX bytes goes in whole and is last at once; an empty one still
        // makes a single call with length 0.
        const size_t piece = length > size_t(INT_MAX) ? size_t(INT_MAX) : length;
        const bool last = piece == length;
        if (XML_Parse(parser_, bytes, int(piece), last) == XML_STATUS_ERROR)
            return InstallerStatus::Error(FormatLocalized(
                "Expat: %s at line %u. {ContactTechSupport} (XMLParser::LoadXMLFromMemory)",
                XML_ErrorString(XML_GetErrorCode(parser_)), unsigned(XML_GetCurrentLineNumber(parser_))));
        bytes += piece;
        length -= piece;
        if (last) break;
    } while (true);
    Fold(EndDocument());
    return status_;
}
