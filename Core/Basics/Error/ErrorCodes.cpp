/*
 * Turns 32-bit result codes into names and readable texts, and maps archive error numbers onto
 * such codes. ErrorNamesInit builds a table of names by code and a table for localised texts;
 * ErrorRegisterName adds names, and ErrorGetName and ErrorGetText read them. ErrorGetText goes
 * from the localised text to the installed lookup and then to the bare name. The tables and the
 * locale code are plain globals without a lock, so init, registration and shutdown must not
 * overlap with readers; only the two lookup pointers are atomic.
 */
#include "Core/Basics/Error/ErrorCodes.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <new>

#include "Core/Basics/Hash/HashTable.h"
#include "Core/Basics/Hash/TextTable.h"
#include "Core/Basics/Memory/Mem.h"
#include "Core/Basics/Text/CString.h"

namespace {

// One table entry. The table links rows through their own link field, whose offset kRows hands
// over, so a row must keep its address while it is in the table.
struct ErrorNameRow {
    uint32_t code;
    uint32_t flags;
    int32_t attribute;
    CString name;
    uintptr_t link;
};

// The code is its own hash. FindRow passes the code directly as the hash, so a change here must be
// made there too, or lookups miss.
uint32_t RowHash(const void* row) {
    return static_cast<const ErrorNameRow*>(row)->code;
}
bool RowKeyEquals(const void* row, const void* key) {
    return static_cast<const ErrorNameRow*>(row)->code == *static_cast<const uint32_t*>(key);
}
const HashTable::NodeKind kRows{offsetof(ErrorNameRow, link), &RowHash, &RowKeyEquals};

// The error-name table: rows of ErrorNameRow by code.
using ErrorNameTable = HashTable;
// Null before ErrorNamesInit and after ErrorNamesShutdown; FindRow then finds nothing and
// ErrorRegisterName refuses.
ErrorNameTable* g_names = nullptr;
TextTable* g_localized = nullptr;
uint32_t g_localeCode = 0;
std::atomic<ErrorTextLookup> g_errorText{nullptr};
std::atomic<ErrorStatusTextLookup> g_statusText{nullptr};

// The id is the low half of a code; the registering loop adds the base. Core id 0x0D becomes
// 0x2001000D, file id 0x0B becomes 0x2003000B.
struct Named {
    uint16_t id;
    const char* name;
};

const Named kCoreNames[] = {
    {0x00, "e_errorIdFatal"},
    {0x01, "e_errorAlreadyRunning"},
    {0x02, "e_errorNoSSE"},
    {0x03, "e_errorNoArchive"},
    {0x04, "e_errorNoArchiveRepairable"},
    {0x06, "e_errorPatchRequired"},
    {0x07, "e_errorNotSimplifiedChinese"},
    {0x08, "e_errorIdPermission"},
    {0x09, "e_errorIdFormat"},
    {0x0A, "e_errorIdVersion"},
    {0x0B, "e_errorIdTagcode"},
    {0x0D, "e_errorIdNotFound"},
    {0x0E, "e_errorIdAccessDenied"},
    {0x0F, "e_errorIdDuplicated"},
    {0x10, "e_errorIdDamaged"},
    {0x11, "e_errorIdDamagedRepairable"},
    {0x12, "e_errorIdStreaming"},
    {0x13, "e_errorIdMemory"},
    {0x14, "e_errorIdMemoryKnown"},
    {0x15, "e_errorIdMemoryUnknown"},
    {0x16, "e_errorIdMemoryExpectedAligned"},
    {0x17, "e_errorIdMemoryExpectedUnaligned"},
    {0x18, "e_errorIdMemManager"},
    {0x19, "e_errorIdExpansion"},
    {0x1A, "e_errorIdCreation"},
    {0x1B, "e_errorIdWrongType"},
    {0x1C, "e_errorIdStatus"},
    {0x1D, "e_errorIdParam"},
    {0x1E, "e_errorIdInUse"},
    {0x1F, "e_errorIdBusy"},
    {0x20, "e_errorIdTimeout"},
    {0x21, "e_errorIdTooMany"},
    {0x22, "e_errorIdNotEnough"},
    {0x23, "e_errorIdBuffer"},
    {0x24, "e_errorIdSize"},
    {0x25, "e_errorIdFileType"},
    {0x26, "e_errorIdNesting"},
    {0x28, "e_errorIdUnimplemented"},
    {0x29, "e_errorIdRemote"},
    {0x2A, "e_errorIdRepairPrompt"},
};

const Named kFileNames[] = {
    {0x01, "e_authUnableToAuthenticate"},
    {0x02, "e_authNoSignature"},
    {0x03, "e_authBadSignature"},
    {0x04, "e_authUnknownSignature"},
    {0x05, "e_fileBadPath"},
    {0x06, "e_fileCorrupt"},
    {0x07, "e_fileCorruptRepairable"},
    {0x08, "e_fileInvalid"},
    {0x09, "e_fileAccessDenied"},
    {0x0A, "e_fileOpenFailed"},
    {0x0B, "e_fileNotFound"},
    {0x0C, "e_fileEndOfFile"},
    {0x0D, "e_fileIOError"},
    {0x0E, "e_fileDuplicate"},
    {0x0F, "e_fileInvalidDrive"},
    {0x10, "e_fileInvalidHandle"},
    {0x11, "e_fileUnknownError"},
    {0x12, "e_archiveNotArchive"},
    {0x13, "e_archiveBlockTableFull"},
    {0x14, "e_archiveHashTableFull"},
    {0x15, "e_archiveListFileMissing"},
    {0x16, "e_asyncIncomplete"},
    {0x17, "e_transferFailed"},
};

// Indexed by the kind number in the code's upper half, so the order is fixed: core is 1 as in
// 0x2001xxxx, file is 3 as in 0x2003xxxx.
const char* const kKindNames[] = {
    "e_errorKindReserved", "e_errorKindCore",      "e_errorKindNetSystem",
    "e_errorKindFile",     "e_errorKindFilePath",  "e_errorKindXML",
    "e_errorKindGfx",      "e_errorKindGlimmeron", "e_errorKindModel",
};

void ErrorRegisterFileNames() {
    for (const Named& row : kFileNames) ErrorRegisterName(0x20030000u + row.id, row.name, 1);
}

const ErrorNameRow* FindRow(ResultCode code) {
    if (g_names == nullptr) return nullptr;
    return static_cast<const ErrorNameRow*>(HashTableFind(*g_names, code, &code));
}

void AppendHex(CString& text, const char* prefix, ResultCode code) {
    // "0x" with eight digits and the terminator takes 11 bytes.
    char digits[16];
    std::snprintf(digits, sizeof digits, "0x%08X", code);
    text.Append(prefix);
    text.Append(digits);
}

}  // namespace

// Null takes a lookup out again. The two stores are separate, so a reader may briefly see one new
// pointer beside one old one.
void ErrorSetTextLookups(ErrorTextLookup errorText, ErrorStatusTextLookup statusText) {
    g_errorText.store(errorText, std::memory_order_release);
    g_statusText.store(statusText, std::memory_order_release);
}

void ErrorNamesInit() {
    g_localized = TextTableCreate(0);
    void* memory = MemAlloc(sizeof(HashTable), kMemZeroFill);
    // The table must exist before the loops below, since ErrorRegisterName fails without it and
    // its result is not looked at here. It is built in MemAlloc memory, so shutdown has to call
    // the destructor and MemFree itself.
    g_names = new (memory) HashTable(&kRows);
    for (const Named& row : kCoreNames) ErrorRegisterName(0x20010000u + row.id, row.name, 1);
    ErrorRegisterFileNames();
}

void ErrorNamesShutdown() {
    if (g_names != nullptr) {
        g_names->ForEach([](void* node) {
            auto* row = static_cast<ErrorNameRow*>(node);
            // The row's CString needs its destructor before the memory goes back.
            row->~ErrorNameRow();
            MemFree(row);
        });
        g_names->~HashTable();
        MemFree(g_names);
        g_names = nullptr;
    }
    TextTableDestroy(g_localized);
    g_localized = nullptr;
}

ResultCode ErrorRegisterName(ResultCode code, const char* name, int32_t attribute) {
    if (g_names == nullptr) return e_errorIdFatal;
    // The first registration of a code wins; a later one leaves the row as it was.
    if (FindRow(code) != nullptr) return e_errorIdDuplicated;
    void* memory = MemAlloc(sizeof(ErrorNameRow), kMemZeroFill);
    auto* row = new (memory) ErrorNameRow{code, 0, attribute, CString(name), 0};
    HashTableInsert(*g_names, row);
    return e_success;
}

bool ErrorIsCoreCode(ResultCode code) {
    // The mask looks at bits 31 and 29 alone: 29 must be set and 31 clear. 0x2001000D passes,
    // while 5 and 0x80070005 do not. Zero, the success code, is let in separately.
    return code == 0 || (code & 0xA0000000u) == 0x20000000u;
}

// Appends to the text without clearing it, so a caller can put its own words in front.
void ErrorGetName(ResultCode code, CString& text) {
    if (code == 0) {
        text.Append("e_success");
        return;
    }
    if (!ErrorIsCoreCode(code)) {
        AppendHex(text, "OS Error: ", code);
        return;
    }
    if (code == e_errorIdHandled) {
        text.Append("e_errorIdHandled");
        return;
    }
    if (const ErrorNameRow* row = FindRow(code); row != nullptr && row->name.Length() != 0) {
        text.Append(row->name.Range());
        return;
    }
    // The mask drops bit 29, the core mark, which the shift has moved to bit 13. An unregistered
    // 0x20030018 gives 0x2003, then kind 3, and reads "e_errorKindFile(24)".
    const uint32_t kind = (code >> 16) & 0xDFFF;
    if (kind < sizeof kKindNames / sizeof kKindNames[0]) {
        text.Append(kKindNames[kind]);
        text.Append("(");
        text.AppendUInt32(code & 0xFFFF);
        text.Append(")");
        return;
    }
    AppendHex(text, "Core Error: ", code);
}

// The text is replaced, and is filled even when the result is a failure: with no lookup installed
// and no row for it, code 0 gives "e_success" as text but returns e_errorIdNotFound. The attribute
// is 1 unless a localised text was found, which brings its row's own.
ResultCode ErrorGetText(ResultCode code, CString& text, int32_t* attribute) {
    if (attribute != nullptr) *attribute = 1;
    text.Clear();
    if (!ErrorIsCoreCode(code)) {
        if (const auto statusText = g_statusText.load(std::memory_order_acquire); statusText != nullptr)
            statusText(text, int32_t(code));
        else {
            text.Append("Unknown status - - (");  // the OS layer's form for a status it cannot name
            text.AppendInt(int32_t(code));
            text.Append(")");
        }
        return e_success;
    }
    if (const ErrorNameRow* row = FindRow(code); row != nullptr && g_localized != nullptr) {
        const TextTableNode* node = TextTableIntern(g_localized, row->name.Range());
        if (node != nullptr && TextTableGetText(node, text, false, 0)) {
            if (attribute != nullptr) *attribute = row->attribute;
            return e_success;
        }
        // Whatever the failed attempt wrote must not stand before the next source's text.
        text.Clear();
    }
    // Loaded once, so the null check and the call use the same pointer even if ErrorSetTextLookups
    // runs in between.
    const auto errorText = g_errorText.load(std::memory_order_acquire);
    const ResultCode found = errorText != nullptr ? errorText(text, code, g_localeCode) : e_errorIdNotFound;
    if (found == e_success) return e_success;
    text.Clear();
    ErrorGetName(code, text);
    return found;
}

// The literal results are codes of the file kind, named in kFileNames by their low half: 108 gives
// 0x20030012, e_archiveNotArchive. Numbers without a case become e_errorIdFatal.
ResultCode ErrorFromArchiveError(uint32_t archiveError) {
    switch (archiveError) {
        // Zero does not map to success but to e_fileUnknownError, so call this only once an
        // operation has failed.
        case 0:
            return 0x20030011;
        case 2:
        case 111:
            return e_fileNotFound;
        case 6:
            return e_fileInvalidHandle;
        case 15:
            return 0x2003000F;
        case 38:
            return 0x2003000C;
        case 87:
            return e_errorIdParam;
        case 103:
            return 0x20030015;
        case 104:
            return e_fileIOError;
        case 105:
            return 0x20030014;
        case 106:
            return 0x2003000E;
        case 107:
            return 0x20030013;
        case 108:
            return 0x20030012;
        case 109:
            return 0x20030003;
        case 131:
            return 0x20030006;
        case 161:
            return 0x20030005;
        case 1006:
            return 0x20030008;
        case 1244:
            return 0x20030001;
        default:
            return e_errorIdFatal;
    }
}

uint32_t ErrorGetLocaleCode() {
    return g_localeCode;
}

// Takes effect at the next ErrorGetText that reaches the installed lookup; the localised table is
// not touched.
void ErrorSetLocaleCode(uint32_t code) {
    g_localeCode = code;
}
