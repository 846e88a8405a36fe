// The launcher's words for the Agent's error codes: one accessor per text of the context
// "AgentErrors", each translated at the moment of the call, and the table that gives every code
// the launcher knows its text.
#pragma once

#include <QString>
#include <string>

namespace Kestrin {

// The text of an Agent error code, the product name taken from the current product at the
// moment: 2600 shows the Agent's own message, untranslated, when there is one; a code the table
// does not hold gets the default text.
QString GetAgentErrorText(int code, const std::string& agentMessage);
// The text of a failed install or update into `folder`: as GetAgentErrorText, but an Agent's own
// text (2600) that is the installer's internal report (its "ERROR:" mark, unexpanded text keys,
// the function that failed) is never shown: a folder that could not be made or written is named
// in the localised text for it, anything else gets the unexpected-error text.
QString GetInstallErrorText(int code, const std::string& agentMessage, const QString& folder);

// The default text: "An unexpected error occurred while trying to install. ..."
QString GetUnexpectedInstallErrorText();

// The main table's texts with a product name.
QString GetInstallDataMissingText(const QString& productName);  // 807
QString GetNotEnoughDiskSpaceText(const QString& productName);  // 2101
QString GetOsBelowMinimumText(const QString& productName);      // 2511

// Codes of the install-location checks and the install set-up.
QString GetInvalidFolderText();                                // 800
QString GetInsufficientSpaceText();                            // 801
QString GetInsertDiscText(const QString& label);               // 802
QString GetUpdateDownloadFailedText();                         // 803
QString GetFolderUnusableText();                               // 804: worded as 800, its own entry
QString GetFolderExistsText(const QString& folderName);        // 805
QString GetNoFolderPermissionText();                           // 806
QString GetPathTooLongText(const QString& maximum);            // 808
QString GetInstallFileDownloadFailedText(const QString& url);  // 2211
QString GetCommunicationFailedText(const QString& application, const QString& server);  // 2311
QString GetInstallNotStartedText(const QString& productName);                           // 703

// Texts no code selects, for the screens that word a failure themselves.
QString GetDownloadErrorText();
QString GetEulaRequiredText();
QString GetInstallPreferencesUnusableText();
QString GetUninstallFailedText(const QString& files);
QString GetOperationFailedText(const QString& action, const QString& object);
QString GetFolderNotReadableText(const QString& folder);
QString GetOperationBusyText(const QString& action, const QString& busyWith);
QString GetLanguagesUnavailableText(const QString& first, const QString& second, const QString& product,
                                    const QString& installed);
QString GetCpuBelowRecommendedText(const QString& product, const QString& minimum);
QString GetUnexpectedErrorInText(const QString& where);
QString GetCommunicationFailedSupportText(const QString& application, const QString& server);
QString GetOptionNotPassedText(const QString& option);
QString GetUpdateServerUnreachableText(const QString& server);
QString GetCannotPatchText(const QString& product);
QString GetFolderNotAccessibleText(const QString& folder);
QString GetMemoryBelowRecommendedText(const QString& product, const QString& minimum);
QString GetUpdateInformationUnreadableText(const QString& server);
QString GetOptionChangeFailedText(const QString& option);
QString GetSystemBelowRecommendedText(const QString& product);
QString GetFolderNotWritableText(const QString& folder);
QString GetInstallNotStartedSecondText(const QString& productName);  // 703's twin entry

}  // namespace Kestrin
