#include "Agent/AgentInstaller/Source/Operations/FileListParser.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "Agent/AgentInstaller/Source/Base/InstallLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerStreaming.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Base/ProductTypeCode.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Operations/StructureOperations.h"
#include "Agent/AgentInstaller/Source/Script/AttributeParser.h"
#include "Agent/AgentInstaller/Source/Script/Conditions.h"
#include "Agent/AgentInstaller/Source/Script/InstallScript.h"
#include "Agent/AgentInstaller/Source/Script/InstallerPatchList.h"
#include "Packages/Pakvane/SFile.h"
#include "System/File/File.h"

using InstallerUtil::FormatLocalized;
using InstallerUtil::FormatString;
using namespace Vexmoor::Pakvane;

// ---- Element table ----

void ElementTable::Keyed::Set(const char* name, ElementAction action) {
    int32_t index = 0;
    if (names.Lookup(name, &index)) {
        actions[size_t(index)] = action;
        return;
    }
    names.Add(name, int32_t(actions.size()));
    actions.push_back(action);
}

const ElementAction* ElementTable::Keyed::Find(const char* name) const {
    int32_t index = 0;
    return names.Lookup(name, &index) ? &actions[size_t(index)] : nullptr;
}

void ElementTable::Add(const char* name, ElementAction start, ElementAction end) {
    start_.Set(name, start);
    end_.Set(name, end);
}

// ---- Attribute records of the reader's own elements ----

namespace {

constexpr uint32_t kPatchArchiveOpenFlags = 0x8000;
constexpr uint32_t kReuseArchiveOpenFlags = 40008;
constexpr uint32_t kOpenDiskRead = 9;
constexpr uint32_t kSearchAllArchives = 0x1;
constexpr size_t kMaximumSymbolValue = 4095;

std::string Expanded(const char* value) {
    return GetSymbols().Expand(value ? value : "");
}

struct ReplaceAttributes {
    std::string symbol;
    std::string with;
    InstallerStatus SetSymbol(const char* value) {
        symbol = value;
        return {};
    }
    InstallerStatus SetWith(const char* value) {
        with = Expanded(value);
        return {};
    }
    static const AttributeParser<ReplaceAttributes>& Table() {
        static const AttributeParser<ReplaceAttributes> table{{"symbol", &ReplaceAttributes::SetSymbol},
                                                              {"with", &ReplaceAttributes::SetWith}};
        return table;
    }
};

struct ArchivePathAttributes {
    std::string path;
    bool rebase = false;     // accepted; the rebase itself is the patch flow's business
    bool encrypted = false;  // "yes" on the enciphered (".pkve") archives a migration patch reuses
    InstallerStatus SetPath(const char* value) {
        path = value;
        return {};
    }
    InstallerStatus SetRebase(const char* value) {
        rebase = std::atoi(value) != 0;
        return {};
    }
    static const AttributeParser<ArchivePathAttributes>& PatchTable() {
        static const AttributeParser<ArchivePathAttributes> table{
            {"path", &ArchivePathAttributes::SetPath}, {"rebase", &ArchivePathAttributes::SetRebase}};
        return table;
    }
    // The patcher writes "yes"; "true" and a number other than 0 mean the same.
    InstallerStatus SetEncrypted(const char* value) {
        encrypted = strcasecmp(value, "yes") == 0 || strcasecmp(value, "true") == 0 || std::atoi(value) != 0;
        return {};
    }
    static const AttributeParser<ArchivePathAttributes>& ReuseTable() {
        static const AttributeParser<ArchivePathAttributes> table{
            {"path", &ArchivePathAttributes::SetPath}, {"encrypted", &ArchivePathAttributes::SetEncrypted}};
        return table;
    }
};

// A synthesised attribute list; pairs with an empty value are left out.
class SyntheticAttributes {
public:
    SyntheticAttributes(std::initializer_list<std::pair<const char*, std::string>> pairs) {
        for (const auto& pair : pairs)
            if (!pair.second.empty()) values_.push_back(pair);
        for (const auto& pair : values_) {
            list_.push_back(pair.first);
            list_.push_back(pair.second.c_str());
        }
        list_.push_back(nullptr);
    }
    const char** List() { return list_.data(); }

private:
    std::vector<std::pair<const char*, std::string>> values_;
    std::vector<const char*> list_;
};

}  // namespace

// ---- Reader ----

FileListParser::FileListParser(InstallScript& script, const ElementTable& table)
    : script_(script), table_(table), firstOperation_(script.Size()) {}

InstallerStatus FileListParser::StartElement(const char* name, const char** attributes) {
    const ElementAction* action = table_.FindStart(name);
    if (!action)
        return InstallerStatus::Error(
            FormatString("Unrecognized attribute \"%s\". (AttributeParser::Parse)", name));
    return Dispatch(*action, attributes);
}

InstallerStatus FileListParser::EndElement(const char* name) {
    const ElementAction* action = table_.FindEnd(name);
    if (!action)
        return InstallerStatus::Error(
            FormatString("Unrecognized attribute \"%s\". (AttributeParser::Parse)", name));
    return Dispatch(*action, nullptr);
}

InstallerStatus FileListParser::Dispatch(const ElementAction& action, const char** attributes) {
    if (action.action) return (this->*action.action)(attributes);
    if (action.creator) return CreateOp(action.creator, attributes);
    return {};
}

InstallerStatus FileListParser::CreateOp(OperationCreator creator, const char** attributes) {
    if (IsSkipping()) return {};
    FileOperation* operation = nullptr;
    InstallerStatus status = creator(&operation, attributes);
    if (operation) {
        script_.Append(operation);
    } else if (status.Severity() <= kSeverityNote) {
        status.MergeIfWorse(InstallerStatus::Error(FormatLocalized(
            "Unknown XML parse error on line %u. {ContactTechSupport} (FileListParser::CreateOp)",
            CurrentLine())));
    }
    return status;
}

InstallerStatus FileListParser::EndDocument() {
    // A "nonfatal" whose start made no block (an attribute on it) would leave the depth unbalanced for
    // the stages; the script is refused here instead.
    int depth = 0;
    bool balanced = true;
    for (size_t i = firstOperation_; i < script_.Size(); ++i) {
        FileOperation* operation = script_.At(i);
        if (dynamic_cast<BeginNonfatal*>(operation)) ++depth;
        if (dynamic_cast<EndNonfatal*>(operation) && --depth < 0) balanced = false;
    }
    if (!balanced || depth != 0)
        return InstallerStatus::Error(FormatLocalized(
            "The nonfatal blocks of the installer file list are unbalanced. {ContactTechSupport} "
            "(FileListParser::EndDocument)"));
    return {};
}

InstallerStatus FileListParser::Nothing(const char**) {
    return {};
}

InstallerStatus FileListParser::StartInstall(const char** attributes) {
    InstallerStatus result = StartElement("multipass_install", attributes);
    result.MergeIfWorse(StartElement("pass", attributes));
    return result;
}

InstallerStatus FileListParser::EndInstall(const char**) {
    InstallerStatus result;
    if (GetConditions().IsSet("Win32")) {
        SyntheticAttributes target{{"location", "uninstall"}};
        result.MergeIfWorse(StartElement("target", target.List()));
        SyntheticAttributes data{{"path", "Uninstall.xml"}};
        const bool update = GetInstallerProductData().Contains("BaseUninstallRegistryKey");
        result.MergeIfWorse(
            StartElement(update ? "update_uninstall_data" : "create_uninstall_data", data.List()));
        result.MergeIfWorse(EndElement("target"));
    }
    result.MergeIfWorse(EndElement("multipass_install"));
    return result;
}

// ---- Symbols ----

InstallerStatus FileListParser::CreateSymbol(const char** attributes) {
    if (IsSkipping()) return {};
    ReplaceAttributes parsed;
    InstallerStatus status = ReplaceAttributes::Table().ParseAll(parsed, attributes);
    if (status.IsFailure()) return status;
    if (parsed.symbol.empty())
        return InstallerStatus::Error(FormatLocalized(
            "A replace tag is missing its symbol. {ContactTechSupport} (FileListParser::CreateSymbol)\n"));
    // Each "replace" can double a value that names itself; the installer's texts end at 4095 characters.
    if (parsed.with.size() > kMaximumSymbolValue)
        return InstallerStatus::Error(
            FormatLocalized("The replace tag for %s on line %u gives a value longer than 4095 characters. "
                            "{ContactTechSupport} "
                            "(FileListParser::CreateSymbol)",
                            parsed.symbol, CurrentLine()));
    Symbols& symbols = GetSymbols();
    const bool keep = GetConditions().IsSet("MacOS") && GetProductTypeCode() == "KYV" &&
                      parsed.symbol.find("DiscTitle") != std::string::npos &&
                      symbols.Contains(parsed.symbol.c_str());
    if (!keep) symbols.SetWorking(parsed.symbol.c_str(), parsed.with.c_str());
    return status;
}

// ---- Patch and reuse archives ----

InstallerStatus FileListParser::PatchArchive(const char** attributes) {
    if (IsSkipping()) return {};
    ArchivePathAttributes parsed;
    InstallerStatus status = ArchivePathAttributes::PatchTable().ParseAll(parsed, attributes);
    if (status.IsFailure()) return status;
    if (parsed.path.empty())
        return InstallerStatus::Error(
            FormatLocalized("A patch archive tag is missing its path. {ContactTechSupport} "
                            "(FileListParser::PatchArchive)\n"));

    InstallerState& state = GetInstallerState();
    std::string full;
    Vexmoor::File::JoinPath(&full, state.installerSourcePath.c_str(), parsed.path.c_str());
    full = InstallerUtil::ToPosixPath(full);
    SFileHandle file = nullptr;
    if (Vexmoor::File::Exists(full.c_str()) != 0)
        SFileOpenFile(0, full.c_str(), kOpenDiskRead, &file);
    else
        SFileOpenFileEx(0, parsed.path.c_str(), nullptr, kSearchAllArchives, &file, nullptr, -1);
    ++state.archivePriority;
    if (file) {
        uint64_t archive = 0;
        // The archive takes its own reference to the file.
        if (SFileOpenArchiveFromFile(file, full.c_str(), state.archivePriority - 1000, kPatchArchiveOpenFlags,
                                     &archive) &&
            archive) {
            const InstallerStatus list = LoadInstallerPatchList(state.GetInstallerPatchMap(), archive);
            state.AddPatchArchive(archive);
            uint64_t holder = 0;
            if (list.Severity() <= kSeverityWarning)
                GetInstallLog().Write(FormatString("Loaded patch archive %s.", full.c_str()));
            else if (SFileLocateFile(archive, "installerpatch.lst", nullptr, 0, &holder, nullptr, -1))
                // An archive without a list patches nothing; one whose list cannot be read is damaged,
                // and its patches would be missed without a word.
                status.MergeIfWorse(list);
        }
        SFileCloseFile(file);
    }
    return status;
}

InstallerStatus FileListParser::ReuseArchive(const char** attributes) {
    if (IsSkipping()) return {};
    ArchivePathAttributes parsed;
    InstallerStatus status = ArchivePathAttributes::ReuseTable().ParseAll(parsed, attributes);
    if (status.IsFailure()) return status;
    if (parsed.path.empty())
        return InstallerStatus::Error(
            FormatLocalized("A reuse archive tag is missing its path. {ContactTechSupport} "
                            "(FileListParser::ReuseArchive)\n"));

    std::string name = GetSymbols().Expand("{OriginalInstallPath}");
    InstallerUtil::AddTrailingCharacter(name, '\\');
    name += parsed.path;
    if (name.size() > 1023) name.resize(1023);
    if (IsStreamingStorageActive()) ClearStreamingManifestMark(name);

    InstallerState& state = GetInstallerState();
    ++state.archivePriority;
    const uint32_t priority = state.archivePriority - 2000;
    uint64_t archive = 0;
    const size_t hash = name.find('#');
    if (hash != std::string::npos) {
        const std::string outer = InstallerUtil::ToPosixPath(name.substr(0, hash));
        const std::string inner = InstallerUtil::ToPosixPath(name.substr(hash + 1));
        if (const uint64_t parent = SFileFindOpenArchive(outer.c_str(), nullptr))
            SFileOpenArchiveView(parent, inner.c_str(), priority, &archive);
    } else {
        // An enciphered archive ("encrypted") opens like any other: each of its files carries its
        // own cipher flag, and the archive library deciphers it by the file's key when it is read.
        SFileOpenArchive(InstallerUtil::ToPosixPath(name).c_str(), priority, kReuseArchiveOpenFlags,
                         &archive);
    }
    if (archive) {
        state.AddReuseArchive(archive);
        GetInstallLog().Write(FormatString("Loaded reuse archive %s.", name.c_str()));
    }
    return status;
}

// ---- Deprecated copy and move ----

InstallerStatus FileListParser::SynthesizeCopyOp(const char** attributes) {
    InstallerStatus result = InstallerStatus::Warning(FormatLocalized(
        "The <copy> and <extract> tags are deprecated. (Used on line %d of the installer file list.) "
        "{ContactTechSupport} (FileListParser::SynthesizeCopyOp)",
        int(CurrentLine())));
    if (IsSkipping()) return result;
    std::string source, to, size, typeAndCreator, conflict, uninstall;
    for (const char** a = attributes; a && a[0]; a += 2) {
        const std::string name = a[0];
        std::string* slot = name == "from" || name == "input0" ? &source
                            : name == "to"                     ? &to
                            : name == "size"                   ? &size
                            : name == "type_and_creator"       ? &typeAndCreator
                            : name == "conflict"               ? &conflict
                            : name == "uninstall"              ? &uninstall
                                                               : nullptr;
        if (!slot) {
            result.MergeIfWorse(InstallerStatus::Error(FormatLocalized(
                "Unrecognized attribute \"%s\". {ContactTechSupport} (FileListParser::SynthesizeCopyOp)",
                name)));
            return result;
        }
        *slot = Expanded(a[1]);
    }
    const std::string options = typeAndCreator.empty() ? std::string() : "type_and_creator/" + typeAndCreator;
    SyntheticAttributes target{
        {"type", "file"}, {"conflict", conflict}, {"uninstall", uninstall}, {"options", options}};
    result.MergeIfWorse(StartElement("repack_into", target.List()));
    SyntheticAttributes repack{{"input0", source}, {"to", to}, {"size", size}};
    result.MergeIfWorse(StartElement("repack", repack.List()));
    result.MergeIfWorse(EndElement("repack_into"));
    return result;
}

InstallerStatus FileListParser::SynthesizeMoveOp(const char** attributes) {
    InstallerStatus result = InstallerStatus::Warning(
        FormatLocalized("The <move> tag is deprecated. (Used on line %d of the installer file list.) "
                        "{ContactTechSupport} (FileListParser::SynthesizeMoveOp)",
                        int(CurrentLine())));
    if (IsSkipping()) return result;
    std::string from, to, optional;
    for (const char** a = attributes; a && a[0]; a += 2) {
        const std::string name = a[0];
        std::string* slot = name == "from"       ? &from
                            : name == "to"       ? &to
                            : name == "optional" ? &optional
                                                 : nullptr;
        if (!slot) {
            result.MergeIfWorse(InstallerStatus::Error(FormatLocalized(
                "Unrecognized attribute \"%s\". {ContactTechSupport} (FileListParser::SynthesizeMoveOp)",
                name)));
            return result;
        }
        *slot = Expanded(a[1]);
    }
    const bool isOptional = std::atoi(optional.c_str()) != 0;
    SyntheticAttributes remove{
        {"type", "file"}, {"path", from}, {"optional", optional}, {"__use_source_path__", "1"}};
    result.MergeIfWorse(StartElement("delete", remove.List()));
    SyntheticAttributes target{{"type", "file"}};
    result.MergeIfWorse(StartElement("repack_into", target.List()));
    if (isOptional) result.MergeIfWorse(StartElement("nonfatal", nullptr));
    SyntheticAttributes repack{{"input0", from}, {"to", to}, {"size", "1?"}};
    result.MergeIfWorse(StartElement("repack", repack.List()));
    if (isOptional) result.MergeIfWorse(EndElement("nonfatal"));
    result.MergeIfWorse(EndElement("repack_into"));
    return result;
}

// ---- Loading ----

InstallerStatus LoadInstallScriptFromFile(const std::string& path, InstallScript& script) {
    GetSymbols().RestoreSetValues();
    FileListParser parser(script);
    return parser.LoadFile(path);
}

InstallerStatus LoadInstallScriptFromArchive(uint64_t archive, const char* name, InstallScript& script) {
    GetSymbols().RestoreSetValues();
    FileListParser parser(script);
    return parser.LoadFromArchive(archive, name);
}

InstallerStatus LoadInstallScriptFromMemory(const void* bytes, size_t length, InstallScript& script,
                                            const ElementTable& table) {
    GetSymbols().RestoreSetValues();
    FileListParser parser(script, table);
    return parser.LoadXMLFromMemory(bytes, length);
}
