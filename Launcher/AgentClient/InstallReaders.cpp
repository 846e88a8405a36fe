/*
 * Copies members of the Agent's JSON replies into the Launcher's result structures. The small
 * helpers at the top check a member's kind and leave the target alone when it does not fit, so a
 * result keeps its earlier value for an optional member that is absent. The form parsers return
 * false when a part lacks what it needs, and ReadInstallReply runs them in a fixed order and stops
 * at the first false. The helpers stand outside both namespaces because the functions of Agent and
 * of Kestrin use them alike.
 */
#include "Launcher/AgentClient/InstallReaders.h"

#include <cmath>
#include <limits>

#include "Launcher/AgentClient/Readers.h"
#include "Shared/Json/Json.h"

namespace {

// Null means either that the name is missing or that its value is of another kind; callers treat
// the two alike.
const Json::Element* Member(const Json::Object& object, const char* name, Json::Kind kind) {
    const Json::Element* found = object.Find(name);
    return found && found->GetKind() == kind ? found : nullptr;
}

template <class Integer>
bool ReadInteger(const Json::Object& object, const char* name, Integer& out) {
    // The fraction is cut toward zero, so 2212.9 is read as 2212. For an int32_t target 2147483648
    // is refused, as converting a double that does not fit is undefined. The range test is written
    // as a negation so that NaN, which fails every comparison, is refused too.
    const Json::Element* found = Member(object, name, Json::Kind::Number);
    if (!found) return false;
    const double value = std::trunc(found->AsNumber());
    if (!(value >= double(std::numeric_limits<Integer>::min()) &&
          value <= double(std::numeric_limits<Integer>::max())))
        return false;
    out = Integer(value);
    return true;
}

// The return value tells a required member from a missing one; for optional members callers ignore
// it.
bool ReadText(const Json::Object& object, const char* name, std::string& out) {
    const Json::Element* found = Member(object, name, Json::Kind::String);
    if (!found) return false;
    out = found->AsString();
    return true;
}

bool ReadFlag(const Json::Object& object, const char* name, bool& out) {
    const Json::Element* found = Member(object, name, Json::Kind::Boolean);
    if (!found) return false;
    out = found->AsBoolean();
    return true;
}

// An array of texts; false (and nothing read) when it is not one.
bool ReadTexts(const Json::Object& object, const char* name, std::vector<std::string>& out) {
    const Json::Element* found = Member(object, name, Json::Kind::Array);
    if (!found) return false;
    // Items are gathered in a local list, so ["enUS", 5] returns false and leaves out as it was.
    // An empty array counts as read and empties out.
    std::vector<std::string> texts;
    for (const Json::Element& item : found->AsArray()) {
        if (!item.IsString()) return false;
        texts.push_back(item.AsString());
    }
    out = std::move(texts);
    return true;
}

}  // namespace

namespace Agent {

bool ParseGameData(const Json::Object& record, Kestrin::GamePresentResult& result) {
    // Set before any member is read: a record that turns out incomplete still means that the game
    // is present.
    result.present = true;
    // The pid is taken from the record itself or, failing that, from the object under its member
    // "1". With neither, sessionPid keeps its value and parsing goes on.
    if (!ReadInteger(record, "pid", result.sessionPid)) {
        if (const Json::Element* first = Member(record, "1", Json::Kind::Object))
            ReadInteger(first->AsObject(), "pid", result.sessionPid);
    }
    // From here to display_locales every member is required. A false return leaves the members
    // before the failing one filled in, so a record without patch_url still delivers version,
    // folder and selected locale.
    if (!ReadInteger(record, "current_version", result.currentVersion)) return false;
    if (!ReadText(record, "install_dir", result.installDir)) return false;
    if (!ReadText(record, "selected_locale", result.selectedLocale)) return false;
    if (!ReadText(record, "patch_url", result.patchUrl)) return false;
    if (!ReadTexts(record, "installed_locales", result.installedLocales)) return false;
    if (!ReadTexts(record, "display_locales", result.displayLocales)) return false;
    // The remaining members are optional and no longer affect the return value.
    ReadInteger(record, "expansion_level", result.expansionLevel);
    ReadText(record, "selected_asset_locale", result.selectedAssetLocale);
    ReadFlag(record, "supports_multibox", result.supportsMultibox);
    if (const Json::Element* progress = Member(record, "update_progress", Json::Kind::Number))
        result.updateProgress = progress->AsNumber();
    ReadFlag(record, "background_download_available", result.backgroundDownloadAvailable);
    ReadFlag(record, "background_download_complete", result.backgroundDownloadComplete);
    return true;
}

bool ParseEulaForm(const Json::Object& form, Kestrin::InstallResult& result) {
    // Acceptance and error start afresh, while eulaUrl keeps its earlier text when the form has no
    // url. No member is required here, so the form is readable whatever it holds.
    result.eulaAccepted = false;
    result.eulaError = 0;
    ReadText(form, "url", result.eulaUrl);
    ReadFlag(form, "eula", result.eulaAccepted);
    ReadInteger(form, "error", result.eulaError);
    return true;
}

bool ParseTomeForm(const Json::Object& form, Kestrin::InstallResult& result) {
    // Read first, so that tomeError is filled in even when the three texts are empty and the part
    // counts as unreadable.
    ReadInteger(form, "error", result.tomeError);
    ReadText(form, "tome_path", result.tomePath);
    ReadText(form, "tome_dir", result.tomeDir);
    ReadText(form, "tome_torrent", result.tomeTorrent);
    return !result.tomePath.empty() || !result.tomeDir.empty() || !result.tomeTorrent.empty();
}

bool ParseGameDirForm(const Json::Object& form, Kestrin::InstallResult& result) {
    result.folderError = 0;
    result.folderWarning = 0;
    result.replaceInstall = false;
    // required_space decides whether the part is readable. Without it the function ends here, with
    // the folders, warning and error of the form unread and the three values above at their
    // defaults.
    if (!ReadInteger(form, "required_space", result.requiredSpace)) return false;
    ReadText(form, "default", result.defaultFolder);
    ReadText(form, "dirname", result.dirname);
    ReadText(form, "game_dir", result.gameDir);
    ReadFlag(form, "replace_install", result.replaceInstall);
    ReadInteger(form, "warning", result.folderWarning);
    ReadInteger(form, "error", result.folderError);
    return true;
}

bool ParseLanguageForm(const Json::Object& form, Kestrin::InstallResult& result) {
    // The lists are cleared first, so languages of an earlier reply do not survive when "list" is
    // missing or when default or language is left out.
    result.defaultLanguages.clear();
    result.availableLanguages.clear();
    result.selectedLanguages.clear();
    result.languageError = 0;
    if (!ReadTexts(form, "list", result.availableLanguages)) return false;
    ReadTexts(form, "default", result.defaultLanguages);
    ReadTexts(form, "language", result.selectedLanguages);
    ReadInteger(form, "error", result.languageError);
    return true;
}

}  // namespace Agent

namespace Kestrin {

// Inside Kestrin the plain name Json means Kestrin::Json, so the types of the JSON library need
// the leading colons.
void Json::AddString(::Json::Object& object, const std::string& name, const std::string& text) {
    // The check comes before Append, so a throw leaves the object unchanged.
    if (object.Find(name)) throw JsonAccessError("Object member already exists: " + name);
    object.Append(name, ::Json::Element(text));
}

bool ReadInstallReply(const ::Json::Object& reply, InstallResult& result, bool isTicket) {
    // Any number that fits ends the reading, 0 included. A ticket then keeps installStarted as it
    // was, since the line that sets it is not reached.
    if (ReadInteger(reply, "error", result.errorCode)) return true;
    if (isTicket) {
        // resultUri exists only in the ticket type, while the parameter is the plain
        // InstallResult; with another result type the address is passed over.
        if (auto* ticket = dynamic_cast<InstallTicketResult*>(&result))
            ReadText(reply, "result_uri", ticket->resultUri);
    }
    ReadText(reply, "response_uri", result.responseUri);
    if (const ::Json::Element* form = Member(reply, "form", ::Json::Kind::Object)) {
        using Part = bool (*)(const ::Json::Object&, InstallResult&);
        // One part of the form: its member name, its parser, and what to put back when the reply
        // leaves the part out.
        struct Step {
            const char* name;
            Part read;
            void (*reset)(InstallResult&);
        };
        // The order of this table is the order of reading, and a part that fails hides those
        // behind it. The resets capture nothing, which lets them convert to the plain function
        // pointers of Step.
        static const Step kSteps[] = {
            {"eula", &Agent::ParseEulaForm,
             [](InstallResult& r) {
                 r.eulaUrl.clear();
                 r.eulaAccepted = false;
                 r.eulaError = 0;
             }},
            {"tome_path", &Agent::ParseTomeForm,
             [](InstallResult& r) {
                 r.tomePath.clear();
                 r.tomeDir.clear();
                 r.tomeTorrent.clear();
                 r.tomeError = 0;
             }},
            {"game_dir", &Agent::ParseGameDirForm,
             [](InstallResult& r) {
                 r.requiredSpace = 0;
                 r.defaultFolder.clear();
                 r.dirname.clear();
                 r.gameDir.clear();
                 r.replaceInstall = false;
                 r.folderWarning = 0;
                 r.folderError = 0;
             }},
            {"language", &Agent::ParseLanguageForm,
             [](InstallResult& r) {
                 r.availableLanguages.clear();
                 r.defaultLanguages.clear();
                 r.selectedLanguages.clear();
                 r.languageError = 0;
             }},
        };
        const ::Json::Object& parts = form->AsObject();
        for (const Step& step : kSteps) {
            const ::Json::Element* part = parts.Find(step.name);
            // A missing part is no failure: its fields are reset so that values of an earlier
            // reply do not remain, and the next part follows.
            if (!part) {
                step.reset(result);
                continue;
            }
            // Leaving here skips both the parts that follow and the installStarted lines below.
            // With an unreadable tome_path, the eula is already stored while game_dir and language
            // are neither read nor reset.
            if (!part->IsObject() || !step.read(part->AsObject(), result)) return false;
        }
        if (!isTicket) result.installStarted = false;
    }
    if (isTicket) result.installStarted = true;
    return true;
}

bool ReadKestrinInfoReply(const ::Json::Object& reply, KestrinInfoResult& result) {
    ReadText(reply, "patch_url", result.patchUrl);
    ReadText(reply, "launch_path", result.launchPath);
    if (const ::Json::Element* specific = Member(reply, "opaque_product_specific", ::Json::Kind::Object)) {
        ReadText(specific->AsObject(), "ui", result.uiMode);
        // Read as text: a JSON true or false under this name is of another kind and leaves
        // allowGlobalPlay unchanged.
        ReadText(specific->AsObject(), "allow_global_play", result.allowGlobalPlay);
    }
    return true;
}

bool ReadConnectionInfoReply(const ::Json::Object& reply, ConnectionInfoResult& result) {
    // The caller must have set result.uid, as it names the member to look for. A reply without
    // that product counts as read and changes no figure.
    const ::Json::Element* product = Member(reply, result.uid.c_str(), ::Json::Kind::Object);
    if (!product) return true;
    const ::Json::Object& figures = product->AsObject();
    ReadInteger(figures, "total", result.total);
    // Taken as a double directly, because ReadInteger would cut a value such as 0.5 to 0.
    if (const ::Json::Element* completed = Member(figures, "completed", ::Json::Kind::Number))
        result.completed = completed->AsNumber();
    ReadInteger(figures, "downloaded", result.downloaded);
    ReadInteger(figures, "download_rate", result.downloadRate);
    ReadText(figures, "local_address", result.localAddress);
    ReadText(figures, "public_address", result.publicAddress);
    ReadInteger(figures, "p2p_download", result.p2pDownloaded);
    ReadInteger(figures, "p2p_download_rate", result.p2pDownloadRate);
    ReadInteger(figures, "direct_download", result.directDownloaded);
    ReadInteger(figures, "direct_download_rate", result.directDownloadRate);
    ReadInteger(figures, "uploaded", result.uploaded);
    ReadInteger(figures, "upload_rate", result.uploadRate);
    return true;
}

bool ReadKestrinUpdateReply(const ::Json::Object& reply, KestrinUpdateProgressResult& result) {
    ReadInteger(reply, "state", result.state);
    ReadInteger(reply, "error", result.errorCode);
    if (const ::Json::Element* progress = Member(reply, "progress", ::Json::Kind::Number))
        result.progress = progress->AsNumber();
    ReadFlag(reply, "critical_update", result.criticalUpdate);
    ReadFlag(reply, "update_applied", result.updateApplied);
    // Worked out anew on each call: a reply without a state is judged by the state the result
    // already holds, and any state but 1004 sets complete back to false.
    result.complete = result.state == 1004;
    return true;
}

}  // namespace Kestrin
