/*
 * Installs a text file whose content is built from the reply of a web patch service. ConflictCheck
 * journals the file, and Execute later fills the working copy the journal names for the pass. The
 * text is fetched on first need and kept in a cache shared by the whole process, so further
 * elements reuse it until ClearStreamingManifestCache is called. The address, product code and
 * variant come from the symbol table and must be there before Execute runs.
 */
#include "Agent/AgentInstaller/Source/Operations/StreamingManifest.h"

#include <strings.h>

#include <cstdlib>

#include "Agent/AgentInstaller/Source/Base/InstallerFile.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"
#include "Agent/Streaming/StreamingInstructions.h"
#include "Packages/Version/FileVersion.h"

using InstallerUtil::FormatLocalized;

namespace {

constexpr int kParameterPatchLocale = 14;
constexpr uint64_t kWriteBlock = 4096;

// Empty means nothing is cached. The text is stored without the address, product or locale it was
// built for, so a change in any of them calls for a clear.
std::string& Cache() {
    static std::string text;
    return text;
}

std::string Expanded(const char* value) {
    return GetSymbols().Expand(value ? value : "");
}

// The patch service is asked over the web only.
bool IsWebAddress(const std::string& url) {
    // The scheme is matched without regard to case; 7 and 8 are the lengths of the two prefixes.
    return strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
}

// Every value the reply brings becomes part of one line of the text.
bool HoldsLineEnd(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

const AttributeParser<CreateStreamingManifest>& CreateStreamingManifest::Attributes() {
    static const AttributeParser<CreateStreamingManifest> table{
        {"path", &CreateStreamingManifest::SetPath},
        {"optional", &CreateStreamingManifest::SetOptional},
        {"conflict", &CreateStreamingManifest::SetConflict},
    };
    return table;
}

InstallerStatus CreateStreamingManifest::Create(FileOperation** out, const char** attributes) {
    return CreateOperation<CreateStreamingManifest>(out, attributes);
}

InstallerStatus CreateStreamingManifest::SetPath(const char* value) {
    path = Expanded(value);
    return {};
}

// Symbols are expanded before the number is read. An empty value or a word counts as 0, which
// means not optional.
InstallerStatus CreateStreamingManifest::SetOptional(const char* value) {
    optional = std::atoi(Expanded(value).c_str()) != 0;
    return {};
}

InstallerStatus CreateStreamingManifest::SetConflict(const char* value) {
    return conflict.Parse(Expanded(value).c_str());
}

InstallerStatus CreateStreamingManifest::Validate() {
    if (path.empty())
        return InstallerStatus::Error(
            FormatLocalized("Streaming manifest path for \"%s\" not specified. {ContactTechSupport} "
                            "(CreateStreamingManifest::Validate)",
                            InstallerUtil::ToPosixPath(path)));
    // Tested here so that an install without a patch address stops before anything is written. The
    // other symbols are looked at only when the text is built.
    if (!GetSymbols().Contains("LdapPatchUrl"))
        return InstallerStatus(
            kSeverityError,
            FormatLocalized(
                "{UnableToInitializeStreaming} {ContactTechSupport} (CreateStreamingManifest::Validate)"));
    return uninstall.ValidateForFile();
}

InstallerStatus CreateStreamingManifest::CalculateDiskSpaceAndInstallDuration() {
    diskSpace = 2048;
    duration = 32768.0f;
    return {};
}

// The file is journalled before its content is known; the service is not asked until Execute. An
// optional file that cannot be added counts as ok, but its message is kept, whereas CreateShortcut
// drops it.
InstallerStatus CreateStreamingManifest::ConflictCheck() {
    InstallerState& state = GetInstallerState();
    InstallerStatus status = GetConflictManager().AddFile(state.currentPass, state.targetPath + path,
                                                          uninstall, conflict, optional);
    if (optional && status.Severity() > kSeverityNote)
        status = InstallerStatus(kSeverityOk, status.Message(), {kCodeNone, {}});
    return status;
}

InstallerStatus CreateStreamingManifest::Execute() {
    InstallerState& state = GetInstallerState();
    // The journal decides where the file lies during the pass, so the write goes to that path and
    // not straight to the target path.
    const std::string working =
        GetConflictManager().GetCurrentPath(state.currentPass, state.targetPath + path);
    std::string text;
    InstallerStatus result = GetStreamingManifestContents(text);
    // A warning does not stop the write, an error does. The file is opened and not created, so it
    // must already exist when Execute runs.
    if (result.Severity() <= kSeverityWarning) result.MergeIfWorse(WriteManifestFile(working, text, false));
    // Counts whole blocks by rounding up: 1 byte counts as 4096, 4096 stays 4096, 4097 becomes
    // 8192 and an empty text adds nothing.
    if (result.Severity() <= kSeverityWarning)
        state.bytesWritten += (uint64_t(text.size()) + kWriteBlock - 1) / kWriteBlock * kWriteBlock;
    return result;
}

// `text` is assigned only on success. Every failure returns the same status, so the message does
// not tell which step went wrong.
InstallerStatus CreateStreamingManifest::GetStreamingManifestContents(std::string& text) {
    if (!Cache().empty()) {
        text = Cache();
        return {};
    }
    const InstallerStatus failure(kSeverityError,
                                  FormatLocalized("{UnableToInitializeStreaming} {ContactTechSupport} "
                                                  "(CreateStreamingManifest::GetStreamingManifestContents)"));

    // The installer parameter comes first; the product data is asked only when it is empty. With
    // neither there is no locale, and the call fails below.
    std::string locale = GetInstallerParameter(kParameterPatchLocale);
    if (locale.empty() && GetInstallerProductData().Contains("ProductLocaleCode"))
        locale = GetInstallerProductData().Expand("{ProductLocaleCode}");
    const Symbols& symbols = GetSymbols();
    // Presence is tested before any symbol is expanded, since Validate has checked only the
    // address.
    if (locale.empty() || !symbols.Contains("LdapPatchUrl") || !symbols.Contains("LdapProductCode") ||
        !symbols.Contains("LdapProductVariant"))
        return failure;
    const std::string url = symbols.Expand("{LdapPatchUrl}");
    const std::string variant = symbols.Expand("{LdapProductVariant}");
    const std::string product = symbols.Expand("{LdapProductCode}");
    // Tested on the expanded address and before the query, so another scheme never reaches the
    // service.
    if (!IsWebAddress(url)) return failure;

    BaseProductSpecific* rules = GetProductSpecifics();
    // Without product rules the registry stays null, and both cases end in the same failure.
    Version::ComponentRegistry* registry = rules ? rules->GetComponentRegistry() : nullptr;
    if (registry == nullptr) return failure;

    // Codes are four characters on the wire.
    const std::string productCode = Version::FourCC(product.c_str()).ToString();
    const std::string localeCode = Version::FourCC(locale.c_str()).ToString();
    std::unique_ptr<PatchManifestSource> instructions =
        PatchManifestSource::Create(RegistryVersionSource(registry), productCode);
    // The product's own request carries the locale and the variant; the two fixed ones go out in
    // the same query.
    const std::vector<VersionRequest> requests = {
        {"Orvl", "Win", "", "1"},
        {"Viza", "cdn", "", "1"},
        {productCode, localeCode, "", variant},
    };
    // The manifest is written from what this query brought, so the query has to come first.
    if (!instructions->QueryVersions(requests, url)) return failure;
    std::string built;
    if (!instructions->WriteDirectManifest(productCode, localeCode, variant, &built)) return failure;
    // A value with a line end would add lines of its own to the manifest.
    for (const InstructionServer& server : instructions->data().servers)
        if (HoldsLineEnd(server.id) || HoldsLineEnd(server.url)) return failure;
    // These checks come before the cache and `text` are touched, so a refused reply leaves no
    // trace in either and the next call asks again.
    if (HoldsLineEnd(instructions->data().PartialManifestName())) return failure;

    // The cache takes its copy first, because the move on the next line gives the string away.
    Cache() = built;
    text = std::move(built);
    return {};
}

// With `create` the file is made and closed first, so that both cases go on through the same Open.
// Without it the file must exist. The returned status is the worst of the steps taken; an error
// ends the work, a warning does not.
InstallerStatus WriteManifestFile(const std::string& path, const std::string& text, bool create) {
    InstallerStatus result;
    InstallerFile file;
    if (create) {
        result.MergeIfWorse(file.Create(path));
        if (result.Severity() >= kSeverityError) return result;
        result.MergeIfWorse(file.Close());
    }
    result.MergeIfWorse(file.Open(path));
    // The length is passed as 32 bits, so the text must stay below 4 GiB.
    if (result.Severity() <= kSeverityWarning)
        result.MergeIfWorse(file.Overwrite(uint32_t(text.size()), text.data()));
    // The result of closing is merged as well, so a failure that shows up only then still reaches
    // the caller.
    if (result.Severity() <= kSeverityWarning) result.MergeIfWorse(file.Close());
    return result;
}

// The next request for the text asks the service again. Needed when the address, product, variant
// or locale changes within one process.
void ClearStreamingManifestCache() {
    Cache().clear();
}
