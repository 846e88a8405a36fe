#include "Bootstrapper/SetupWork/LaunchManager.h"

#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Bootstrapper/Setup/BootstrapperExceptions.h"
#include "Bootstrapper/Setup/CrashReporterSetup.h"
#include "Bootstrapper/Setup/LocalizedTexts.h"
#include "Bootstrapper/Setup/Locator.h"
#include "Bootstrapper/Setup/ProductConfig.h"
#include "Bootstrapper/Setup/UtilManager.h"
#include "Shared/LocalAgent/Trust.h"
#include "System/File/File.h"
#include "System/Process/Process.h"

namespace Bootstrapper {

namespace {

const char* const kOptionNames[kOptCount] = {
    "invalid",    "--agentdir",  "--orvldir",       "--clientdir",      "--debug",       "--patchurl",
    "--setupdir", "--spawned",   "--tomepath",      "--agenturl",       "--processpath", "--elevated",
    "--error",    "--mfilurl",   "--latestversion", "--fixpermissions", "--igr",         "--forceupdate",
    "--migrate",  "--transport", "--lang",
};
constexpr const char* kTrimSet = " \f\n\r\t\v\"";
constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";
constexpr const char* kOneStringLead = "--elevated --";

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

const char* GetOptionName(int index) {
    return index > 0 && index < kOptCount ? kOptionNames[index] : kOptionNames[0];
}

std::string TrimRight(const std::string& text) {
    const size_t last = text.find_last_not_of(kTrimSet);
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string TrimLeft(const std::string& text) {
    const size_t first = text.find_first_not_of(kTrimSet);
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string TrimOption(const std::string& text) {
    return TrimLeft(TrimRight(text));
}

LaunchManager* LaunchManager::Create() {
    auto* manager = new LaunchManager(std::make_unique<Locator>(), std::make_unique<UtilManager>());
    Vexmoor::CommandLine line;
    std::vector<std::string> arguments;
    for (int i = 1; i < line.Count(); ++i) arguments.emplace_back(line[i]);
    manager->Initialize(arguments);
    return manager;
}

LaunchManager::LaunchManager(std::unique_ptr<Locator> locator, std::unique_ptr<UtilManager> util)
    : locator_(std::move(locator)), util_(std::move(util)) {}

LaunchManager::~LaunchManager() {
    if (util_) util_->Shutdown();
}

uint32_t LaunchManager::Retain() {
    return ++refCount_;
}

uint32_t LaunchManager::Release() {
    const uint32_t left = --refCount_;
    if (left == 0) delete this;
    return left;
}

bool FindInvokingUser(bool elevatedCopy, uid_t* user, gid_t* group) {
    if (!elevatedCopy || ::geteuid() != 0) return false;
    const char* text = std::getenv("PKEXEC_UID");
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || value == 0 || value > 0x7fffffffUL) return false;
    *user = static_cast<uid_t>(value);
    const passwd* account = ::getpwuid(*user);
    *group = account != nullptr ? account->pw_gid : static_cast<gid_t>(*user);
    return true;
}

void LaunchManager::Initialize(const std::vector<std::string>& arguments) {
    ParseCommandLine(arguments);
    ApplyOptions();
    // The elevated copy keeps root's environment: the folders it works in are those of the user
    // it was elevated for, from that user's own entry, never from root's HOME.
    uid_t user = 0;
    gid_t group = 0;
    Vexmoor::File::SetFolderUser(FindInvokingUser(elevated, &user, &group) ? long(user) : -1);
    // A copy another run started gets its options from its parent and reads no file.
    if (!spawned && !elevated) {
        try {
            locator_->Resolve();
        } catch (const OpenFileException&) {
            // The locale is read again below, with the file's options in place.
        }
        ReadDebugOptions(locator_->GetAppBundlePath());
        ApplyOptions();
    }
    try {
        locator_->Resolve();
    } catch (const OpenFileException&) {
        // Shown as the run's error rather than ending the program at start; the rest of the run
        // (its log, its texts) goes on in English.
        if (errorCode == 0) errorCode = OpenFileException().GetCode();
        locator_->SetLocale("enUS");
        try {
            locator_->Resolve();
        } catch (const OpenFileException&) {
        }
    }
    DetermineMode();
    util_->Attach(locator_.get());
    SetTextLocale(GetLanguage().c_str());
    RegisterCrashReporter(*locator_, kCrashReporterInstall);
}

void LaunchManager::ParseCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.size() == 1 && arguments[0].rfind(kOneStringLead, 0) == 0) {
        ParseArgumentString(arguments[0]);
        return;
    }
    for (const std::string& argument : arguments) AddOption(argument, true);
}

void LaunchManager::ParseArgumentString(const std::string& text) {
    size_t start = text.find("--");
    while (start != std::string::npos) {
        const size_t next = text.find("--", start + 2);
        const std::string token =
            text.substr(start, next == std::string::npos ? std::string::npos : next - start);
        if (token.size() > 2) AddOption(token, true);
        start = next;
    }
}

void LaunchManager::AddOption(const std::string& token, bool overwrite) {
    if (token.rfind("--", 0) != 0) return;
    const size_t equals = token.find('=');
    const std::string key = TrimOption(token.substr(0, equals));
    const std::string value =
        equals == std::string::npos ? std::string() : TrimOption(token.substr(equals + 1));
    if (overwrite || options.find(key) == options.end()) options[key] = value;
}

void LaunchManager::ReadDebugOptions(const std::string& bundlePath) {
    const std::string text = TrimOption(ReadDebugFile(bundlePath));
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = "--" + TrimOption(text.substr(start, end - start));
        if (line.size() > 2) AddOption(line, false);
        start = end + 1;
    }
}

std::string LaunchManager::ReadDebugFile(const std::string& bundlePath) {
    const size_t slash = bundlePath.rfind('/');
    const size_t dot = bundlePath.rfind('.');
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? bundlePath.substr(0, dot)
                                 : bundlePath;
    const std::string path = stem + ".DEBUG";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    // Whoever can write the file picks the folders the run works in.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (!LocalAgent::IsTrustedPath(path, folder)) {
        util_->Printf("Ignoring debug options in '%s': not owned by this user alone.", path.c_str());
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text.rfind(kByteOrderMark, 0) == 0) text.erase(0, 3);
    return text;
}

void LaunchManager::ApplyOptions() {
    for (const auto& [key, value] : options) {
        int match = 0;
        for (int index = 1; index < kOptCount && match == 0; ++index) {
            const char* name = kOptionNames[index];
            if (strncasecmp(key.c_str(), name, std::strlen(name)) == 0) match = index;
        }
        switch (match) {
            case kOptAgentDir:
                locator_->SetAgentFolder(value);
                break;
            case kOptOrvlDir:
                locator_->SetOrvalisFolder(value);
                break;
            case kOptClientDir:
                locator_->SetClientFolder(value);
                break;
            case kOptDebug:
                debug = true;
                break;
            case kOptPatchUrl:
                locator_->SetPatchUrl(value);
                break;
            case kOptSetupDir:
                locator_->SetSetupFolder(value);
                break;
            case kOptSpawned:
                spawned = true;
                break;
            case kOptTomePath:
                locator_->SetTomePathOption(value);
                break;
            case kOptProcessPath:
                locator_->SetProcessPath(value);
                spawned = true;
                break;
            case kOptElevated:
                elevated = true;
                break;
            case kOptError:
                errorCode = std::atoi(value.c_str());
                break;
            case kOptMfilUrl:
                mfilUrl = value;
                break;
            case kOptLatestVersion:
                latestVersion = std::atoi(value.c_str());
                break;
            case kOptFixPermissions:
                fixPermissions = true;
                break;
            case kOptIgr:
                locator_->SetIgrPath(value);
                break;
            case kOptForceUpdate:
                forceUpdate = true;
                break;
            case kOptTransport:
                transport = std::atoi(value.c_str());
                break;
            case kOptLang:
                lang = value;
                break;
            default:
                break;
        }
    }
}

void LaunchManager::DetermineMode() {
    const std::string name = Lower(locator_->GetProcessBaseName());
    if (name.find("setup") == std::string::npos)
        mode = kModeNone;
    else if (name.find(" migration") != std::string::npos)
        mode = kModeMigration;
    else if (name.find(" igr") != std::string::npos)
        mode = kModeIgr;
    else
        mode = kModeSetup;
}

void LaunchManager::SetArgument(int index, const std::string& value, bool add) {
    if (index <= 0 || index >= kOptCount || !add) return;
    options.emplace(kOptionNames[index], value);
}

void LaunchManager::RemoveArgument(int index) {
    if (index > 0 && index < kOptCount) options.erase(kOptionNames[index]);
}

std::string LaunchManager::BuildArgumentString(bool asLines) const {
    std::string text;
    for (const auto& [key, value] : options) AppendOption(text, key, value, asLines);
    return text;
}

void LaunchManager::AppendOption(std::string& text, const std::string& rawKey, const std::string& rawValue,
                                 bool asLines) {
    const std::string key = TrimOption(rawKey), value = TrimOption(rawValue);
    if (key.empty()) return;
    if (!text.empty()) text += asLines ? "\n" : " ";
    text += key;
    if (!value.empty()) text += asLines ? "=" + value : "=\"" + value + "\"";
}

std::vector<std::string> LaunchManager::BuildRelaunchArguments() {
    SetArgument(kOptElevated, "", true);
    std::vector<std::string> arguments = {kOptionNames[kOptElevated]};
    for (const auto& [rawKey, rawValue] : options) {
        const std::string key = TrimOption(rawKey), value = TrimOption(rawValue);
        if (key.empty() || key == kOptionNames[kOptElevated]) continue;
        // The start cuts arguments at line ends: such a value would reach the copy as options of
        // its own, so it stays behind.
        if (key.find_first_of("\r\n") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos) {
            util_->Printf("Not passing option '%s' to the new process: it holds a line end.", key.c_str());
            continue;
        }
        arguments.push_back(value.empty() ? key : key + "=" + value);
    }
    return arguments;
}

bool LaunchManager::Relaunch(const std::string& program, bool elevate) {
    // Each option travels as its own argument: the one string loses options whose keys sort
    // before "--elevated" and cuts values at "--", so a folder name could add options.
    const std::vector<std::string> arguments = BuildRelaunchArguments();
    util_->Printf("Spawning elevated Setup with argument string: \n%s", BuildArgumentString(false).c_str());
    Vexmoor::Process::LaunchArgs args;
    args.arguments = arguments;
    args.elevationMode = elevate ? Vexmoor::Process::kElevate : Vexmoor::Process::kElevateWhenRoot;
    Vexmoor::Process::ProcessInfo info;
    const bool started = Vexmoor::Process::Launch(program.c_str(), args, &info);
    Vexmoor::Process::StopMonitor(&info);
    return started;
}

bool LaunchManager::PrepareMigration() {
    if (mode != kModeMigration) return false;
    std::string folder = locator_->GetIgrPath();
    if (folder.empty()) {
        folder = FindLegacyGameFolder(locator_->GetAppBundlePath());
        if (folder.empty()) return true;
        locator_->SetIgrPath(folder);
    }
    const std::string locale = ReadProductLocale(folder.c_str());
    if (locale.find("xxXX") == std::string::npos) {
        locator_->SetLocale(locale);
        locator_->Resolve();
        SetTextLocale(lang.empty() ? locale.c_str() : lang.c_str());
        std::ofstream out(folder + "/" + kLauncherDbName, std::ios::binary | std::ios::trunc);
        out << locale;
    }
    return false;
}

bool LaunchManager::NeedsIgrPath() const {
    return mode == kModeIgr && locator_->GetIgrPath().empty();
}

std::string LaunchManager::GetLogFolder() {
    return locator_->GetLogFolder(mode == kModeIgr);
}

std::string LaunchManager::GetLanguage() {
    if (!lang.empty()) return lang;
    try {
        return locator_->GetLocale();
    } catch (const OpenFileException&) {
        if (errorCode == 0) errorCode = OpenFileException().GetCode();
        return "enUS";
    }
}

}  // namespace Bootstrapper
