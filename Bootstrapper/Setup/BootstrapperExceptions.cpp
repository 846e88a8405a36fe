/*
 * Turns an error code into what the user sees: a localised title, an identifier and a help
 * address. An exception's GetCode picks its row of one constant table, and its title is looked up
 * when asked for, so it follows the current locale. Text classes can put a detail of their own
 * into the title. ThrowForCode goes the other way, from a bare code to an exception.
 */
#include "Bootstrapper/Setup/BootstrapperExceptions.h"

#include <cctype>
#include <cstring>

#include "Bootstrapper/Setup/LocalizedTexts.h"
#include "Bootstrapper/Setup/ProductConfig.h"

namespace Bootstrapper {

namespace {

// The position in the array is the error code, so a row moved or inserted shifts the codes after
// it: "VXMPTS0000J" sits at index 18, the code SetupLaunchFailedException returns. Row 0 holds
// empty strings, not null pointers, for codes without a row.
constexpr ErrorInfo kErrorTable[kErrorInfoCount] = {
    {"", "", "", ""},
    {"VXMPTS00001", "Err_Generic_Title", "Err_Generic_Body", "Err_Generic_URL"},
    {"VXMPTS00002", "Err_Connection_Title", "Err_Connection_Body", "Err_Connection_URL"},
    {"VXMPTS00003", "Err_Server_Title", "Err_Server_Body", "Err_Server_URL"},
    {"VXMPTS00004", "Err_No_Agent_Title", "Err_No_Agent_Body", "Err_No_Agent_URL"},
    {"VXMPTS00005", "Err_No_Client_Title", "Err_No_Client_Body", "Err_No_Client_URL"},
    {"VXMPTS00006", "Err_Download_Title", "Err_Download_Body", "Err_Download_URL"},
    {"VXMPTS00007", "Err_Agent_Launch_Title", "Err_Agent_Launch_Body", "Err_Agent_Launch_URL"},
    {"VXMPTS00008", "Err_Extract_Failed_Title", "Err_Extract_Failed_Body", "Err_Extract_Failed_URL"},
    {"VXMPTS00009", "Err_IO_Title", "Err_IO_Body", "Err_IO_URL"},
    {"VXMPTS0000A", "Err_Dir_Create_Title", "Err_Dir_Create_Body", "Err_Dir_Create_URL"},
    {"VXMPTS0000B", "Err_File_Create_Title", "Err_File_Create_Body", "Err_File_Create_URL"},
    {"VXMPTS0000C", "Err_Client_Launch_Title", "Err_Client_Launch_Body", "Err_Client_Launch_URL"},
    {"VXMPTS0000D", "Err_Client_Update_Title", "Err_Client_Update_Body", "Err_Client_Update_URL"},
    {"VXMPTS0000E", "Err_File_Write_Title", "Err_File_Write_Body", "Err_File_Write_URL"},
    {"VXMPTS0000F", "Err_File_Open_Title", "Err_File_Open_Body", "Err_File_Open_URL"},
    {"VXMPTS0000G", "Err_Disk_Full_Title", "Err_Disk_Full_Body", "Err_Disk_Full_URL"},
    {"VXMPTS0000H", "Err_Admin_Required_Title", "Err_Admin_Required_Body", "Err_Admin_Required_URL"},
    // The identifiers skip the letter I.
    {"VXMPTS0000J", "Err_Setup_Launch_Title", "Err_Setup_Launch_Body", "Err_Setup_Launch_URL"},
    {"VXMAPPBTS0000K", "Err_SecondLogin_Disabled_Title", "Err_SecondLogin_Disabled_Body",
     "Err_SecondLogin_Disabled_URL"},
};

constexpr size_t kMessageBuffer = 1024;

// The title with the text in place of its first "%s" ("%%" is one '%'), cut to fit the message
// buffer. The title is never handed to printf: a detail is data, whatever it holds.
std::string FormatTitle(const std::string& title, const std::string& text) {
    std::string out;
    bool used = false;
    for (size_t i = 0; i < title.size(); ++i) {
        // A '%' that ends the title is copied as it stands. With the text "x", "a %s b %s" becomes
        // "a x b %s", and "%%s" becomes "%s".
        if (title[i] == '%' && i + 1 < title.size()) {
            if (title[i + 1] == 's' && !used) {
                // The text goes straight to the output and is not scanned again, so a "%s" inside
                // it stays as it is.
                out += text;
                used = true;
                ++i;
                continue;
            }
            if (title[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += title[i];
    }
    // One byte of the buffer size counts for a terminating zero, which leaves 1023 for the
    // message.
    if (out.size() > kMessageBuffer - 1) out.resize(kMessageBuffer - 1);
    return out;
}

bool IsLocaleCode(const char* text) {
    // The null test must come before strlen. "deDE" passes; "de-DE" has five characters and fails.
    if (text == nullptr || std::strlen(text) != 4) return false;
    // The cast is needed because isalpha is undefined for negative values, which a plain char
    // above 127 may be.
    for (int i = 0; i < 4; ++i)
        if (!std::isalpha(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

}  // namespace

const ErrorInfo& GetErrorInfoRow(int32_t code) {
    return code > 0 && code < kErrorInfoCount ? kErrorTable[code] : kErrorTable[0];
}

std::string BootstrapperException::Localize(const char* key) const {
    return GetLocalizedText(key);
}

// GetErrorInfo goes through the virtual GetCode, so a derived class gets its own title by
// overriding GetCode alone.
std::string BootstrapperException::GetMessage() const {
    return Localize(GetErrorInfo().titleKey);
}

std::string BootstrapperException::GetBodyText() const {
    return Localize(GetErrorInfo().bodyKey);
}

std::string BootstrapperException::GetErrorId() const {
    // Identifiers are no keys of the text table: looked up there, each would show in braces.
    return GetErrorInfo().errorId;
}

std::string BootstrapperExceptionStr::GetMessage() const {
    // A plain text object keeps code 1 and shows the generic title; its text is then reached only
    // through GetText.
    if (GetCode() == 1) return BootstrapperException::GetMessage();
    return FormatTitle(Localize(GetErrorInfo().titleKey), text_);
}

void ThrowForCode(int32_t code) {
    switch (code) {
        case 2:
            throw BadConnectionException();
        case 3:
            throw ServerErrorException();
        case 4:
            throw AgentMissingException();
        case 5:
            throw ClientMissingException();
        case 6:
            throw DownloadFailedException();
        case 7:
            throw AgentLaunchFailedException();
        case 8:
            throw ExtractionFailedException();
        case 9:
            // A bare code brings no detail, so the text classes get an empty one; for code 10 the
            // title then shows ("").
            throw IOFailedException("");
        case 10:
            throw DirectoryCreationFailedException("");
        case 11:
            throw FileCreationFailedException("");
        case 12:
            throw ClientLaunchFailedException();
        case 13:
            throw ClientUpdateFailedException();
        case 14:
            throw WriteFileException();
        case 15:
            throw OpenFileException();
        case 16:
            throw InsufficientDiskException();
        case 17:
            throw FailedToElevateException();
        case 18:
            throw SetupLaunchFailedException();
        default:
            throw BootstrapperException();
    }
}

// The locale code stands both in the host name and in the path. A null identifier leaves the path
// ending in "error/".
std::string BuildErrorLink(const char* locale, const char* errorId) {
    const char* code = IsLocaleCode(locale) ? locale : "enUS";
    char host[1024];
    std::snprintf(host, sizeof host, "https://%s.%s", code, GetProductSettings().helpLinkHost.c_str());
    char path[1024];
    std::snprintf(path, sizeof path, "/ORVL/%s/setup/error/%s", code, errorId != nullptr ? errorId : "");
    return std::string(host) + path;
}

}  // namespace Bootstrapper
