#include "Launcher/AgentClient/AgentErrors.h"

#include <QCoreApplication>

#include "Launcher/ProductSpecific/ProductSpecific.h"

namespace Kestrin {

namespace {

QString Tr(const char* source) {
    return QCoreApplication::translate("AgentErrors", source);
}

struct PlainText {
    int code;
    const char* source;
};

// Codes whose text has no placeholder.
constexpr PlainText kPlainTexts[] = {
    {2100, "An unexpected disk error occurred.  Please contact Customer Support."},
    {2110, "An unexpected file management error has occurred.  Please try again."},
    {2111,
     "Failed to read a required file.  Please close all other applications, temporarily deactivate your "
     "anti-virus software, and try again."},
    {2112,
     "Failed to write to a required file.  Please close all other applications, temporarily deactivate your "
     "anti-virus software, and try again."},
    {2113,
     "Failed to change permissions on a critical file.  Please log in as an administrator and try again."},
    {2115,
     "Failed to launch a critical file.  Please close all other applications, temporarily deactivate your "
     "anti-virus software, and try again.  Alternatively, log in as an administrator and try again."},
    {2116,
     "A required file is locked by another application.  Please close all other applications, temporarily "
     "deactivate your anti-virus software, and try again."},
    {2126,
     "A folder could not be accessed because it is locked by another application.  Please close all other "
     "applications, temporarily deactivate your anti-virus software, and try again."},
    {2130,
     "An unexpected error occurred in the Orvalis Update Agent registry.  Please contact Customer Support."},
    {2131, "Failed to read from the Orvalis Update Agent registry. Please contact Customer Support."},
    {2132, "Failed to write to the Orvalis Update Agent registry.  Please contact Customer Support."},
    {2140, "An unexpected decryption error occurred.  Please contact Customer Support."},
    {2150, "An unexpected threading error has occurred.  Please restart your computer and try again."},
    {2151, "Failed to create thread.  Please restart your computer and try again."},
    {2160,
     "You do not have permission to perform this action because you lack the necessary privileges. Please "
     "make sure you are running this program as an administrator and try again. If you are running Windows, "
     "select \"yes\" if a window pops up asking you to allow changes to your computer.\n\nIf this error "
     "reoccurs, please speak with your system administrator, or contact Customer Support."},
    {2200, "Failed to connect to the internet.  Please check your internet connection and try again."},
    {2212, "Failed to download a required file.  Please check your internet connection and try again."},
    {2213, "This download isn't authorized by the Vexmoor Tracker.  Please contact Customer Support."},
    {2220, "Failed to download information about the next patch. Check your network connection."},
    {2230, "An unexpected streaming error occurred.  Please contact Customer Support."},
    {2231, "Failed to start the streaming download. Please check your internet connection and try again."},
    {2300, "An unexpected communication error occurred.  Please try again or contact Customer Support."},
    {2310, "An unexpected JSON communication error occurred.  Please contact Customer Support."},
    {2400, "An unexpected error occurred in the Orvalis Update Agent.  Please contact Customer Support."},
    {2421, "This product or game identifier was not recognized. Please contact Customer Support."},
    {2422, "Information needed for the Orvalis Update Agent registry was not found.  Please try again."},
    {2423,
     "Information needed for the Orvalis Update Agent registry was not understood.  Please contact Customer "
     "Support."},
    {2424,
     "Information needed for the Orvalis Update Agent registry was not found or was not understood.  Please "
     "contact Customer Support."},
    {2425, "An unexpected error occurred while downloading a backup file.  Please contact Customer Support."},
    {2430, "An unexpected error occurred while handling a resource. Please contact Customer Support."},
    {2431, "An unexpected error occurred while adding a child resource. Please contact Customer Support."},
    {2432,
     "An unexpected error occurred while finding a task for this resource. Please contact Customer Support."},
    {2433, "An unexpected error occurred while creating a resource. Please contact Customer Support."},
    {2500, "An unexpected system error occurred. Please contact customer support."},
    {2601,
     "Your computer's Secondary Logon (Run As....) service is disabled, preventing Vexmoor Agent from "
     "working as intended. Please close all other applications, temporarily deactivate your anti-virus "
     "software, and try again.  Alternatively, log in as an administrator and try again."},
};

}  // namespace

// The accessors by the number of their placeholders: each row is an accessor and its text, the
// placeholders filled in the order of its arguments.
#define KESTRIN_AGENT_TEXTS_0(X)                                                                          \
    X(GetUnexpectedInstallErrorText,                                                                      \
      "An unexpected error occurred while trying to install. Please try again or "                        \
      "contact Customer Support.")                                                                        \
    X(GetInvalidFolderText, "The folder you selected cannot be used. Please select a different folder.")  \
    X(GetInsufficientSpaceText,                                                                           \
      "There is insufficient space on your hard drive. Please clear some space or "                       \
      "select a different drive and try again.")                                                          \
    X(GetUpdateDownloadFailedText,                                                                        \
      "Failed to download a required update. Please check your internet connection "                      \
      "and try again.")                                                                                   \
    X(GetFolderUnusableText, "The folder you selected cannot be used. Please select a different folder.") \
    X(GetNoFolderPermissionText,                                                                          \
      "You do not have permission to use this folder.  Please choose another folder, "                    \
      "or make sure you are running this program as an administrator, and try again.")                    \
    X(GetDownloadErrorText,                                                                               \
      "An unexpected downloading error has occurred.  Please check your internet "                        \
      "connection and try again.")                                                                        \
    X(GetEulaRequiredText, "You must agree to the End User License Agreement to continue.")               \
    X(GetInstallPreferencesUnusableText,                                                                  \
      "The installation preferences you selected cannot be used. Please contact "                         \
      "Customer Support.")

#define KESTRIN_AGENT_TEXTS_1(X)                                                                             \
    X(GetInstallDataMissingText,                                                                             \
      "Data required to install this game could not be found.  Please try again. If "                        \
      "this error reoccurs, please try installing %1 as a digital download on "                              \
      "Orvalis.")                                                                                            \
    X(GetNotEnoughDiskSpaceText,                                                                             \
      "The disk doesn't have enough free space to install %1. Please free up space.")                        \
    X(GetOsBelowMinimumText,                                                                                 \
      "Your operating system does not meet the minimum specs for %1. This "                                  \
      "installation will be canceled.")                                                                      \
    X(GetInsertDiscText, "Please insert the disc labeled %1.")                                               \
    X(GetFolderExistsText,                                                                                   \
      "There is already a folder named %1 in this location.  The existing folder "                           \
      "will be replaced and any files in it will be deleted.  Is this ok?")                                  \
    X(GetPathTooLongText,                                                                                    \
      "The file path's length exceeds the maximum size of %1. Please try installing "                        \
      "to a path with a shorter name.")                                                                      \
    X(GetInstallFileDownloadFailedText,                                                                      \
      "Failed to download a required installation file (%1).  Please check your "                            \
      "internet connection and try again.")                                                                  \
    X(GetInstallNotStartedText,                                                                              \
      "Your installation could not be started.  Please try again. If this error "                            \
      "reoccurs, please try installing %1 as a digital download on Orvalis.")                                \
    X(GetUninstallFailedText,                                                                                \
      "An unexpected error occurred while trying to uninstall. Please try again or "                         \
      "delete %1 files manually.")                                                                           \
    X(GetFolderNotReadableText,                                                                              \
      "The folder located at %1 could not be read.  Please close all other "                                 \
      "applications, temporarily deactivate your anti-virus software, and try "                              \
      "again.  Alternatively, log in as an administrator and try again.")                                    \
    X(GetUnexpectedErrorInText, "An unexpected error has occurred in %1.  Please contact Customer Support.") \
    X(GetOptionNotPassedText,                                                                                \
      "An option (%1) could not be passed to the Orvalis Update Agent. Please "                              \
      "contact Customer Support.")                                                                           \
    X(GetUpdateServerUnreachableText,                                                                        \
      "Failed to connect to the server (%1) to check for required updates. Please "                          \
      "check your internet connection and try again.")                                                       \
    X(GetCannotPatchText,                                                                                    \
      "%1 cannot be patched using Orvalis.  Please log in to %1 if you wish to "                             \
      "update it.")                                                                                          \
    X(GetFolderNotAccessibleText,                                                                            \
      "The folder located at %1 could not be accessed.  Please close all other "                             \
      "applications, temporarily deactivate your anti-virus software, and try "                              \
      "again.  Alternatively, log in as an administrator and try again.")                                    \
    X(GetUpdateInformationUnreadableText,                                                                    \
      "Orvalis could not process update information received from the server (%1). "                         \
      "Please contact Customer Support.")                                                                    \
    X(GetOptionChangeFailedText,                                                                             \
      "An unexpected error occurred while trying to change this option: %1. Please "                         \
      "contact Customer Support.")                                                                           \
    X(GetSystemBelowRecommendedText,                                                                         \
      "Your system does not meet the minimum recommended specs for %1.  If you "                             \
      "continue, your gameplay experience may be unsatisfactory.")                                           \
    X(GetFolderNotWritableText,                                                                              \
      "The folder located at %1 could not be written to.  Please close all other "                           \
      "applications, temporarily deactivate your anti-virus software, and try "                              \
      "again.  Alternatively, log in as an administrator and try again.")                                    \
    X(GetInstallNotStartedSecondText,                                                                        \
      "Your installation could not be started.  Please try again. If this error "                            \
      "reoccurs, please try installing %1 as a digital download on Orvalis.")

#define KESTRIN_AGENT_TEXTS_2(X)                                                     \
    X(GetCommunicationFailedText,                                                    \
      "The application (%1) and the server (%2) could not communicate properly. "    \
      "Please try again or contact Customer Support.")                               \
    X(GetOperationFailedText,                                                        \
      "An unexpected error occurred while trying to %1 %2. Please try again or "     \
      "contact Customer Support.")                                                   \
    X(GetOperationBusyText,                                                          \
      "You can't %1 while %2.  Please wait, or stop %2, and try again.  If this "    \
      "error reoccurs, please contact Customer Support.")                            \
    X(GetCpuBelowRecommendedText,                                                    \
      "Your CPU does not meet the minimum recommended specs for %1 (minimum: %2).  " \
      "If you continue, your gameplay experience may be unsatisfactory.")            \
    X(GetCommunicationFailedSupportText,                                             \
      "The application (%1) and the server (%2) could not communicate properly. "    \
      "Please contact Customer Support.")                                            \
    X(GetMemoryBelowRecommendedText,                                                 \
      "Your system memory does not meet the minimum recommended specs for %1 "       \
      "(minimum: %2). If you continue, your gameplay experience may be "             \
      "unsatisfactory.")

#define KESTRIN_AGENT_TEXT_0(name, source) \
    QString name() {                       \
        return Tr(source);                 \
    }
#define KESTRIN_AGENT_TEXT_1(name, source) \
    QString name(const QString& first) {   \
        return Tr(source).arg(first);      \
    }
#define KESTRIN_AGENT_TEXT_2(name, source)                      \
    QString name(const QString& first, const QString& second) { \
        return Tr(source).arg(first, second);                   \
    }
KESTRIN_AGENT_TEXTS_0(KESTRIN_AGENT_TEXT_0)
KESTRIN_AGENT_TEXTS_1(KESTRIN_AGENT_TEXT_1)
KESTRIN_AGENT_TEXTS_2(KESTRIN_AGENT_TEXT_2)
#undef KESTRIN_AGENT_TEXT_0
#undef KESTRIN_AGENT_TEXT_1
#undef KESTRIN_AGENT_TEXT_2
#undef KESTRIN_AGENT_TEXTS_0
#undef KESTRIN_AGENT_TEXTS_1
#undef KESTRIN_AGENT_TEXTS_2

QString GetLanguagesUnavailableText(const QString& first, const QString& second, const QString& product,
                                    const QString& installed) {
    return Tr("Your preferred language[s]; %1, %2 are not available for %3.  If you continue, %3 will be "
              "installed in %4.")
        .arg(first, second, product, installed);
}

QString GetAgentErrorText(int code, const std::string& agentMessage) {
    switch (code) {
        case 807:
            return GetInstallDataMissingText(GetProductName());
        case 2101:
            return GetNotEnoughDiskSpaceText(GetProductName());
        case 2511:
            return GetOsBelowMinimumText(GetProductName());
        case 2600:
            // The only code whose text is the Agent's own.
            if (!agentMessage.empty()) return QString::fromStdString(agentMessage);
            return GetUnexpectedInstallErrorText();
        default:
            break;
    }
    for (const PlainText& text : kPlainTexts) {
        if (text.code == code) return Tr(text.source);
    }
    return GetUnexpectedInstallErrorText();
}

namespace {

bool Contains(const std::string& text, const char* piece) {
    return text.find(piece) != std::string::npos;
}

// The installer reports in keys it expands from its own table; one it could not expand, its
// error mark or the name of the failing function show a text that was never meant for players.
bool IsInternalReport(const std::string& text) {
    if (text.compare(0, 6, "ERROR:") == 0) return true;
    if (Contains(text, "::")) return true;
    for (const char* mark : {"<", ">", "{", "}", "\xe2\x80\xb9"})
        if (Contains(text, mark)) return true;
    return false;
}

}  // namespace

QString GetInstallErrorText(int code, const std::string& agentMessage, const QString& folder) {
    if (code != 2600 || agentMessage.empty() || !IsInternalReport(agentMessage))
        return GetAgentErrorText(code, agentMessage);
    if (!folder.isEmpty() &&
        (Contains(agentMessage, "CouldntCreateFolder") || Contains(agentMessage, "CouldntWrite") ||
         Contains(agentMessage, "CouldntCreate")))
        return GetFolderNotWritableText(folder);
    return GetUnexpectedInstallErrorText();
}

}  // namespace Kestrin
