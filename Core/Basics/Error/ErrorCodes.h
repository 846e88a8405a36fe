// The Core's result codes: 0 is success, a value with bit 29 set and bit 31 clear is a Core code
// (0x20000000 + kind << 16 + id), anything else is a host status. The names of the codes live in a
// process-wide table filled at start-up; their messages come from the bundle's "AppErrors.txt".
#pragma once

#include <cstdint>

class CString;

using ResultCode = uint32_t;

inline constexpr ResultCode e_success = 0;
inline constexpr ResultCode e_errorIdFatal = 0x20010000;
inline constexpr ResultCode e_errorIdNotFound = 0x2001000D;
inline constexpr ResultCode e_errorIdDuplicated = 0x2001000F;
inline constexpr ResultCode e_errorIdParam = 0x2001001D;
inline constexpr ResultCode e_errorIdTimeout = 0x20010020;
inline constexpr ResultCode e_errorIdHandled = 0x20010027;
inline constexpr ResultCode e_errorIdUnimplemented = 0x20010028;
inline constexpr ResultCode e_fileCorrupt = 0x20030006;
inline constexpr ResultCode e_fileAccessDenied = 0x20030009;
inline constexpr ResultCode e_fileOpenFailed = 0x2003000A;
inline constexpr ResultCode e_fileNotFound = 0x2003000B;
inline constexpr ResultCode e_fileIOError = 0x2003000D;
inline constexpr ResultCode e_fileInvalidHandle = 0x20030010;
inline constexpr ResultCode e_errorNoArchiveRepairable = 0x20010004;
inline constexpr ResultCode e_errorIdDamagedRepairable = 0x20010011;
inline constexpr ResultCode e_fileCorruptRepairable = 0x20030007;

// Makes the localised-text table and the name table and registers the built-in names (the error
// tables' start, ErrorTableInit, does it with the options of error processing).
void ErrorNamesInit();
// Frees both tables; names fall back to their kind afterwards.
void ErrorNamesShutdown();
// The host's texts, which the OS layer's user hands down as the program starts: a Core code's
// message from the bundle's texts (0 when found), and a host status's text. Without them a Core
// code's text is its name and a status's "Unknown status - - (<status>)".
using ErrorTextLookup = ResultCode (*)(CString& text, ResultCode code, uint32_t localeCode);
using ErrorStatusTextLookup = void (*)(CString& text, int32_t status);
void ErrorSetTextLookups(ErrorTextLookup errorText, ErrorStatusTextLookup statusText);
// 0; e_errorIdDuplicated when the code has a row already (kept); e_errorIdFatal without a table.
ResultCode ErrorRegisterName(ResultCode code, const char* name, int32_t attribute);
bool ErrorIsCoreCode(ResultCode code);
// Appends the code's symbolic name.
void ErrorGetName(ResultCode code, CString& text);
// The code's message in text (cleared first); 0 when found, else a failure and the name as text.
ResultCode ErrorGetText(ResultCode code, CString& text, int32_t* attribute);
ResultCode ErrorFromArchiveError(uint32_t archiveError);

// The four-character locale code that picks the localisation of the texts (0: the user's order).
uint32_t ErrorGetLocaleCode();
void ErrorSetLocaleCode(uint32_t code);
