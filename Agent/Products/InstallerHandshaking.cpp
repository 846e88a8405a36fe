/*
 * Holds the state of an installation form that is filled over several requests. ReadRequest takes
 * in a JSON body, passes the nested sections to the Read...Section methods and finishes with
 * Validate; WriteReply turns the resulting fields, with their errors, back into JSON.
 * MergeIntoConfiguration works on JSON alone and moves the flat members of a request to the nested
 * places where ReadForm looks for them. Names are matched through Named, which ignores case, and
 * numbers pass through the Truncate helpers before they become integers.
 */
#include "Agent/Products/InstallerHandshaking.h"

#include <strings.h>

#include <cmath>
#include <limits>

namespace Agent {

namespace {

bool Named(const std::string& name, const char* wanted) {
    return strcasecmp(name.c_str(), wanted) == 0;
}

// JSON numbers are doubles; a value outside the target's range (or not a number) must not
// become undefined behaviour, so it is clamped before the truncation.
int64_t TruncateToInt64(double value) {
    // NaN compares false with everything, so the range checks below would let it through to the
    // cast.
    if (std::isnan(value)) return 0;
    // As a double this literal rounds up to 2^63, one more than int64_t can hold. The comparison
    // therefore includes equality; the next smaller double still converts.
    if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return int64_t(value);
}

uint64_t TruncateToUInt64(double value) {
    // Negative values become 0 instead of wrapping to huge ones: -5 gives 0, and 2.9 gives 2
    // further down.
    if (std::isnan(value) || value <= 0) return 0;
    if (value >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
    return uint64_t(value);
}

int32_t TruncateToInt32(double value) {
    // Going through int64_t reuses its handling of NaN and huge values. 3e9 fits there and is then
    // clamped to 2147483647, while -1.9 is cut to -1.
    const int64_t wide = TruncateToInt64(value);
    if (wide > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (wide < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(wide);
}

// Elements of other types are dropped without an error, so ["a", 5, "b"] gives two strings and the
// result can be shorter than the array.
std::vector<std::string> Strings(const ::Json::Array& array) {
    std::vector<std::string> out;
    for (const ::Json::Element& element : array)
        if (element.IsString()) out.push_back(element.AsString());
    return out;
}

std::vector<int64_t> Integers(const ::Json::Array& array) {
    std::vector<int64_t> out;
    for (const ::Json::Element& element : array)
        if (element.IsNumber()) out.push_back(TruncateToInt64(element.AsNumber()));
    return out;
}

::Json::Array StringArray(const std::vector<std::string>& list) {
    ::Json::Array array;
    for (const std::string& text : list) array.emplace_back(text);
    return array;
}

// The member of that name, matched without regard to case, made an object when it is none.
::Json::Object& ChildObject(::Json::Object& parent, const char* name) {
    // An existing member is used under the spelling it already has, so a stored "Form" is not
    // joined by a second "form". A value of another type found there is turned into an object.
    for (::Json::Member& member : parent)
        if (Named(member.name, name)) return member.value.MakeObject();
    return parent[name].MakeObject();
}

void SetMember(::Json::Object& object, const std::string& name, const ::Json::Element& value) {
    // Replaces the value but keeps the stored spelling of the name; a new member is added only
    // when no spelling matches.
    for (::Json::Member& member : object)
        if (Named(member.name, name.c_str())) {
            member.value = value;
            return;
        }
    object[name] = value;
}

// Merges objects member by member at each depth. {"a": {"x": 1, "y": 2}} merged with {"a": {"y":
// 3}} gives {"a": {"x": 1, "y": 3}}. Arrays and plain values are replaced whole, and so is a pair
// in which only one side is an object.
void MergeObject(::Json::Object& into, const ::Json::Object& from) {
    for (const ::Json::Member& member : from) {
        ::Json::Element* stored = nullptr;
        for (::Json::Member& existing : into)
            if (Named(existing.name, member.name.c_str())) {
                stored = &existing.value;
                break;
            }
        if (member.value.IsObject() && stored != nullptr && stored->IsObject()) {
            MergeObject(stored->MakeObject(), member.value.AsObject());
        } else if (stored != nullptr) {
            *stored = member.value;
        } else {
            into[member.name] = member.value;
        }
    }
}

}  // namespace

std::string InstallerHandshaking::GetDefaultFolder(const std::string& value) {
    // Any other value gives an empty string, and WriteReply then leaves out the default folder.
    return Named(value, "Applications") ? "/Applications/" : std::string();
}

bool InstallerHandshaking::ReadRequest(const ::Json::Object& body) {
    // This flag counts for one request only: a body that sends it neither at the top level nor in
    // its form leaves the form unfinalized. The other fields read here keep their earlier values
    // when the body omits them.
    finalized_ = false;
    bool result = true;
    for (const ::Json::Member& member : body) {
        const std::string& name = member.name;
        const ::Json::Element& value = member.value;
        // At this level an unknown name or an unexpected type is ignored. Only the form and
        // system_requirements sections can turn the result false.
        switch (value.GetKind()) {
            case ::Json::Kind::String: {
                const std::string& text = value.AsString();
                if (Named(name, "tome_dir"))
                    tomeDir_ = text;
                else if (Named(name, "tome_path"))
                    tomePath_ = text;
                else if (Named(name, "tome_torrent"))
                    tomeTorrent_ = text;
                else if (Named(name, "game_dir"))
                    gameDir_ = text;
                else if (Named(name, "shortcut"))
                    shortcut_ = text;
                else if (Named(name, "selected_locale"))
                    selectedLocale_ = text;
                else if (name == "selected_asset_locale")
                    selectedAssetLocale_ = text;
                else if (Named(name, "product"))
                    product_ = text;
                else if (Named(name, "patch_url"))
                    patchUrl_ = text;
                else if (Named(name, "update_prefix"))
                    updatePrefix_ = text;
                break;
            }
            case ::Json::Kind::Number: {
                const double number = value.AsNumber();
                if (Named(name, "install_progress_percent"))
                    installProgressPercent_ = number;
                else if (Named(name, "tome_download_progress_percent"))
                    tomeDownloadProgressPercent_ = number;
                else if (Named(name, "install_progress_speed"))
                    installProgressSpeed_ = number;
                else if (Named(name, "install_update_transition_type"))
                    installUpdateTransitionType_ = TruncateToInt32(number);
                break;
            }
            case ::Json::Kind::Object:
                // The section call stands left of && so that it runs even when an earlier section
                // failed; the other way round, its fields would be skipped.
                if (Named(name, "form"))
                    result = ReadForm(value.AsObject()) && result;
                else if (Named(name, "system_requirements"))
                    result = ReadSystemRequirements(value.AsObject()) && result;
                break;
            case ::Json::Kind::Boolean:
                if (Named(name, "eula"))
                    eulaAccepted_ = value.AsBoolean();
                else if (Named(name, "finalized"))
                    finalized_ = value.AsBoolean();
                else if (Named(name, "preinstalled"))
                    preinstalled_ = value.AsBoolean();
                break;
            case ::Json::Kind::Array:
                if (Named(name, "language"))
                    languageLocales_ = Strings(value.AsArray());
                else if (Named(name, "install_progress_info"))
                    installProgressInfo_ = Integers(value.AsArray());
                else if (Named(name, "download_progress_info"))
                    downloadProgressInfo_ = Integers(value.AsArray());
                break;
            case ::Json::Kind::Null:
                break;
        }
    }
    // Runs after the whole body is stored, so it does not depend on the order of the members. It
    // also runs when a section was malformed.
    Validate();
    return result;
}

// Unknown sections are ignored, but a value that is neither an object nor one of the two known
// booleans makes the result false: {"extra": {}} passes, {"finalized": "yes"} does not. Reading
// goes on after a failure, so the remaining members are still stored.
bool InstallerHandshaking::ReadForm(const ::Json::Object& form) {
    bool result = true;
    for (const ::Json::Member& member : form) {
        const std::string& name = member.name;
        const ::Json::Element& value = member.value;
        if (value.IsObject()) {
            if (Named(name, "eula"))
                result = ReadEulaSection(value.AsObject()) && result;
            else if (Named(name, "tome_path"))
                result = ReadTomeSection(value.AsObject()) && result;
            else if (Named(name, "game_dir"))
                result = ReadGameDirSection(value.AsObject()) && result;
            else if (Named(name, "language"))
                result = ReadLanguageSection(value.AsObject()) && result;
        } else if (value.IsBoolean() && Named(name, "force_install")) {
            forceInstall_ = value.AsBoolean();
        } else if (value.IsBoolean() && Named(name, "finalized")) {
            finalized_ = value.AsBoolean();
        } else {
            result = false;
        }
    }
    return result;
}

// Only the type of a member can fail the section. Strings and booleans with unknown names pass
// unnoticed.
bool InstallerHandshaking::ReadEulaSection(const ::Json::Object& section) {
    bool result = true;
    for (const ::Json::Member& member : section) {
        if (member.value.IsString()) {
            if (Named(member.name, "url")) eulaUrl_ = member.value.AsString();
        } else if (member.value.IsBoolean()) {
            if (Named(member.name, "eula")) eulaAccepted_ = member.value.AsBoolean();
        } else {
            result = false;
        }
    }
    return result;
}

bool InstallerHandshaking::ReadTomeSection(const ::Json::Object& section) {
    bool result = true;
    for (const ::Json::Member& member : section) {
        // A value that is not a string fails the section but does not stop it; the paths before
        // and after it are still taken.
        if (!member.value.IsString()) {
            result = false;
            continue;
        }
        const std::string& text = member.value.AsString();
        if (Named(member.name, "tome_dir"))
            tomeDir_ = text;
        else if (Named(member.name, "tome_path"))
            tomePath_ = text;
        else if (Named(member.name, "tome_torrent"))
            tomeTorrent_ = text;
    }
    return result;
}

bool InstallerHandshaking::ReadGameDirSection(const ::Json::Object& section) {
    bool result = true;
    for (const ::Json::Member& member : section) {
        if (member.value.IsString()) {
            const std::string& text = member.value.AsString();
            // A default that GetDefaultFolder does not know empties the folder kept so far. A
            // game_dir that differs from the stored one only in case is not taken, so with
            // "/Games/One" stored, "/games/one" leaves the stored spelling.
            if (Named(member.name, "default"))
                defaultFolder_ = GetDefaultFolder(text);
            else if (Named(member.name, "dirname"))
                dirname_ = text;
            else if (Named(member.name, "game_dir") && !Named(gameDir_, text.c_str()))
                gameDir_ = text;
        } else if (member.value.IsNumber()) {
            // A negative number is stored as it is; WriteReply sends the space only when it is
            // above 0.
            if (Named(member.name, "required_space"))
                requiredSpace_ = TruncateToInt64(member.value.AsNumber());
        } else {
            result = false;
        }
    }
    return result;
}

bool InstallerHandshaking::ReadLanguageSection(const ::Json::Object& section) {
    bool result = true;
    for (const ::Json::Member& member : section) {
        // Each array replaces its list whole, so an empty array clears it.
        if (member.value.IsArray()) {
            if (Named(member.name, "default"))
                defaultLocales_ = Strings(member.value.AsArray());
            else if (Named(member.name, "list"))
                localeList_ = Strings(member.value.AsArray());
            else if (Named(member.name, "language"))
                languageLocales_ = Strings(member.value.AsArray());
        } else if (member.value.IsString()) {
            if (Named(member.name, "selected_locale"))
                selectedLocale_ = member.value.AsString();
            else if (Named(member.name, "selected_asset_locale"))
                selectedAssetLocale_ = member.value.AsString();
        } else {
            result = false;
        }
    }
    return result;
}

bool InstallerHandshaking::ReadSystemRequirements(const ::Json::Object& requirements) {
    bool result = true;
    for (const ::Json::Member& member : requirements) {
        const ::Json::Element& value = member.value;
        if (value.IsString()) {
            if (Named(member.name, "required_system_version"))
                requiredSystemVersion_ = value.AsString();
            else if (Named(member.name, "required_service_pack"))
                requiredServicePack_ = value.AsString();
        } else if (value.IsNumber()) {
            // The unsigned conversion turns a negative requirement into 0.
            if (Named(member.name, "required_ram"))
                requiredRam_ = TruncateToUInt64(value.AsNumber());
            else if (Named(member.name, "required_cpu_speed"))
                requiredCpuSpeeds_.push_back(TruncateToUInt64(value.AsNumber()));
        } else if (value.IsArray()) {
            if (Named(member.name, "required_cpu_speed"))
                for (const ::Json::Element& speed : value.AsArray())
                    if (speed.IsNumber()) requiredCpuSpeeds_.push_back(TruncateToUInt64(speed.AsNumber()));
        } else {
            result = false;
        }
    }
    return result;
}

// Writes one of two shapes. A form that is ready yields just the two URIs; otherwise the reply
// carries the form with its values and errors and, when known, the hardware. Members are mostly
// left out when unset, so a reader has to treat absence as "nothing to say".
void InstallerHandshaking::WriteReply(::Json::Object& reply) const {
    // Both URIs are built from the uid, so without one the reply stays untouched.
    if (uid_.empty()) return;
    reply["response_uri"] = ::Json::Element("/install/" + uid_);
    if (ready_) {
        reply["result_uri"] = ::Json::Element("/game/" + uid_);
        return;
    }

    ::Json::Object form;
    ::Json::Object eula;
    if (!eulaUrl_.empty()) eula["url"] = ::Json::Element(eulaUrl_);
    // Sent whether accepted or not, unlike the members around it, so the form always has its eula
    // section.
    eula["eula"] = ::Json::Element(eulaAccepted_);
    if (eulaError_ != 0) eula["error"] = ::Json::Element(eulaError_);
    form["eula"] = ::Json::Element(std::move(eula));

    ::Json::Object tome;
    if (!tomePath_.empty()) tome["tome_path"] = ::Json::Element(tomePath_);
    if (!tomeDir_.empty()) tome["tome_dir"] = ::Json::Element(tomeDir_);
    if (!tomeTorrent_.empty()) tome["tome_torrent"] = ::Json::Element(tomeTorrent_);
    if (tomeError_ != 0) tome["error"] = ::Json::Element(tomeError_);
    // The section appears only when something was put into it.
    if (!tome.Empty()) form["tome_path"] = ::Json::Element(std::move(tome));

    ::Json::Object game;
    if (!defaultFolder_.empty()) game["default"] = ::Json::Element(defaultFolder_);
    if (!gameDir_.empty()) game["game_dir"] = ::Json::Element(gameDir_);
    if (!dirname_.empty()) game["dirname"] = ::Json::Element(dirname_);
    if (requiredSpace_ > 0) game["required_space"] = ::Json::Element(requiredSpace_);
    if (gameDirError_ != 0) game["error"] = ::Json::Element(gameDirError_);
    if (gameDirWarning_ != 0) game["warning"] = ::Json::Element(gameDirWarning_);
    if (!game.Empty()) form["game_dir"] = ::Json::Element(std::move(game));

    // The selected locales do not open this section by themselves, but once it is open both are
    // written, even when empty.
    if (!defaultLocales_.empty() || !localeList_.empty() || !languageLocales_.empty() || localeError_ != 0) {
        ::Json::Object language;
        if (!defaultLocales_.empty()) language["default"] = ::Json::Element(StringArray(defaultLocales_));
        if (!localeList_.empty()) language["list"] = ::Json::Element(StringArray(localeList_));
        if (!languageLocales_.empty()) language["language"] = ::Json::Element(StringArray(languageLocales_));
        language["selected_locale"] = ::Json::Element(selectedLocale_);
        language["selected_asset_locale"] = ::Json::Element(selectedAssetLocale_);
        if (localeError_ != 0) language["error"] = ::Json::Element(localeError_);
        form["language"] = ::Json::Element(std::move(language));
    }
    // Only the false state is sent; a form without this member is finalized.
    if (!finalized_) form["finalized"] = ::Json::Element(false);

    ::Json::Object requirements;
    if (!requiredSystemVersion_.empty())
        requirements["required_system_version"] = ::Json::Element(requiredSystemVersion_);
    if (!requiredServicePack_.empty())
        requirements["required_service_pack"] = ::Json::Element(requiredServicePack_);
    // The largest uint64_t marks a requirement that was not set. A required 0 is therefore still
    // written, while a number clamped to that maximum is not.
    if (requiredRam_ != std::numeric_limits<uint64_t>::max())
        requirements["required_ram"] = ::Json::Element(requiredRam_);
    // Only the first speed is sent: a list of 2000 and 1500 is answered with 2000.
    if (!requiredCpuSpeeds_.empty())
        requirements["required_cpu_speed"] = ::Json::Element(requiredCpuSpeeds_.front());

    ::Json::Object hardware;
    if (!systemVersion_.empty()) hardware["system_version"] = ::Json::Element(systemVersion_);
    if (ram_ != 0) hardware["ram"] = ::Json::Element(ram_);
    if (cpuSpeed_ != 0) hardware["cpu_speed"] = ::Json::Element(cpuSpeed_);
    if (systemError_ != 0) hardware["error"] = ::Json::Element(systemError_);
    // Added last and only beside another value, because a core count alone should not bring the
    // section into being.
    if (!hardware.Empty()) hardware["num_cores"] = ::Json::Element(numCores_);

    if (!form.Empty()) reply["form"] = ::Json::Element(std::move(form));
    // The requirements go out only together with the hardware they are compared to; without
    // hardware values they are dropped from the reply.
    if (!hardware.Empty()) {
        if (!requirements.Empty()) reply["system_requirements"] = ::Json::Element(std::move(requirements));
        reply["user_hardware"] = ::Json::Element(std::move(hardware));
    }
}

::Json::Object InstallerHandshaking::MergeIntoConfiguration(const ::Json::Object& body,
                                                            const ::Json::Object& stored) {
    ::Json::Object config = stored;
    // Works on a copy, so the stored configuration stays as it was. Members are applied in the
    // order of the body, and a later one wins over an earlier one for the same place.
    for (const ::Json::Member& member : body) {
        const std::string& name = member.name;
        const ::Json::Element& value = member.value;
        // A flat {"tome_dir": "/a"} ends up as {"form": {"tome_path": {"tome_dir": "/a"}}}, with
        // the levels in between created when needed. The type is part of each test: a tome_dir
        // that is a number falls through to the last branch and stays at the top level.
        if (value.IsString() &&
            (Named(name, "tome_dir") || Named(name, "tome_path") || Named(name, "tome_torrent"))) {
            SetMember(ChildObject(ChildObject(config, "form"), "tome_path"), name, value);
        } else if (value.IsString() && Named(name, "game_dir")) {
            // The name occurs twice on purpose: the section and the member inside it are both
            // called game_dir.
            SetMember(ChildObject(ChildObject(config, "form"), "game_dir"), "game_dir", value);
        } else if (value.IsBoolean() && Named(name, "eula")) {
            SetMember(ChildObject(ChildObject(config, "form"), "eula"), "eula", value);
        } else if (value.IsArray() && Named(name, "language")) {
            SetMember(ChildObject(ChildObject(config, "form"), "language"), "language", value);
        } else if (value.IsString() &&
                   (Named(name, "selected_locale") || Named(name, "selected_asset_locale"))) {
            SetMember(ChildObject(ChildObject(config, "form"), "language"), name, value);
        } else if (value.IsObject()) {
            ::Json::Object single;
            // Wrapping the member in an object of its own lets MergeObject find the stored
            // counterpart by name. A body with {"form": {"finalized": true}} thus keeps the stored
            // eula and language sections.
            single[name] = value;
            MergeObject(config, single);
        } else {
            // Everything else, null included, replaces the top-level member of that name or is
            // added as a new one.
            SetMember(config, name, value);
        }
    }
    return config;
}

}  // namespace Agent
