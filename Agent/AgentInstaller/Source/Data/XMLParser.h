// The installer's event-driven XML loader over expat. A subclass implements
// the five handlers; the base feeds a file or a buffer to expat and folds the
// handlers' statuses into one result. A handler's error does not stop the
// parse; an expat syntax error ends the load and replaces what was gathered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"
#include "Packages/Pakvane/SFile.h"

struct XML_ParserStruct;

class XMLParser {
public:
    // Files are fed to expat in chunks of this size, the last one marked final.
    static constexpr uint32_t kChunkSize = 0x20000;

    XMLParser();
    virtual ~XMLParser();
    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;

    // Loads a file from disk.
    InstallerStatus LoadFile(const std::string& path);
    // Loads a file of an open archive (0: any open archive).
    InstallerStatus LoadFromArchive(uint64_t archive, const char* name);
    // An installer file found in the installer data's disc layout (LocateInstallCDFile); one found
    // nowhere is ok without reading when optional, else looked for under its own name. With loose
    // files on, a file of the found name in the loose-file folder is read in place of the archive's.
    InstallerStatus LoadInstallerFile(uint64_t archive, const char* name, bool optional);
    // Parses a whole buffer in one call.
    InstallerStatus LoadXMLFromMemory(const void* buffer, size_t length);

    // Chunks handed to expat by the last file load.
    uint32_t ChunksFed() const { return chunksFed_; }

protected:
    virtual InstallerStatus StartDocument() = 0;
    // `attributes`: null-terminated name, value, name, value ... in document order.
    virtual InstallerStatus StartElement(const char* name, const char** attributes) = 0;
    virtual InstallerStatus CharacterData(const char* text, int length) = 0;
    virtual InstallerStatus EndElement(const char* name) = 0;
    virtual InstallerStatus EndDocument() = 0;

    // expat's current line, for messages.
    unsigned CurrentLine() const;
    // Parses an open file of the archive library; `name` is used in messages.
    InstallerStatus InternalLoad(Vexmoor::Pakvane::SFileHandle file, const std::string& name);

private:
    void Prepare();
    void Fold(const InstallerStatus& status) { status_.MergeIfWorse(status); }
    static void OnStart(void* self, const char* name, const char** attributes);
    static void OnEnd(void* self, const char* name);
    static void OnText(void* self, const char* text, int length);

    InstallerStatus status_;
    XML_ParserStruct* parser_;
    uint32_t chunksFed_ = 0;
};
