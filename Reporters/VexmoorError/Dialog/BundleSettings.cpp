/*
 * Looks up the reporter's settings in the bundle's Info.plist, with built-in values to fall back
 * on, and writes its log lines to the system log or to a sink set in its place. The named settings
 * build on two general lookups, one for lists and one for single texts. The property list is read
 * again at each call, as nothing is cached. The sink is the one piece of changeable shared state,
 * guarded by g_lock.
 */
#include "Reporters/VexmoorError/Dialog/BundleSettings.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "Platform/Foundation/PropertyList.h"
#include "Reporters/VexmoorError/Localization/ReporterLocalization.h"

namespace {

namespace Foundation = Vexmoor::Platform::Foundation;

std::mutex g_lock;
std::function<void(const std::string&)> g_sink;

}  // namespace

std::vector<std::string> BundleStringList(const std::string& key, const std::vector<std::string>& fallback) {
    const auto plist = Foundation::ReadPropertyListFile(GetReporterBundlePath() + "/Contents/Info.plist");
    if (!plist) return fallback;
    const Foundation::PlistValue* value = plist->Find(key);
    if (value == nullptr || !value->Is(Foundation::PlistValue::Kind::Array)) return fallback;
    std::vector<std::string> list;
    // Items that are no strings are dropped; a list with none left counts as missing and gives the
    // fallback.
    for (const Foundation::PlistValue& item : value->items())
        if (item.Is(Foundation::PlistValue::Kind::String)) list.push_back(item.text());
    return list.empty() ? fallback : list;
}

std::string BundleSetting(const std::string& key, const std::string& fallback) {
    const auto plist = Foundation::ReadPropertyListFile(GetReporterBundlePath() + "/Contents/Info.plist");
    const std::string* text = plist ? plist->FindString(key) : nullptr;
    return text != nullptr ? *text : fallback;
}

std::vector<std::string> TeamAccounts() {
    std::vector<std::string> accounts = BundleStringList(
        "TeamAccounts", {"Team Account 1", "Team Account 2", "Team Account 3", "Team Account 4"});
    // Brings the list to exactly four, so callers can index 0 to 3: two configured accounts are
    // followed by two empty ones, and a fifth is cut off.
    accounts.resize(4);
    return accounts;
}

std::vector<std::string> DefaultAssignees() {
    std::vector<std::string> accounts = BundleStringList(
        "DefaultAssignees", {"Assignee 1", "Assignee 2", "Assignee 3", "Assignee 4", "Assignee 5"});
    accounts.resize(5);
    return accounts;
}

std::string TrackerBaseURL() {
    std::string base = BundleSetting("TrackerBaseURL", "https://casebook.orvalis.invalid/");
    // The empty test must come first, as back() is undefined on an empty string.
    if (base.empty() || base.back() != '/') base += '/';
    return base;
}

void SetSystemLogSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_sink = std::move(sink);
}

void ReporterSystemLog(const char* format, ...) {
    char text[2048];
    va_list arguments;
    va_start(arguments, format);
    // Longer messages are cut to 2047 characters and still logged; only a formatting error, a
    // negative result, empties the text.
    const int length = vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length < 0) text[0] = '\0';
    std::function<void(const std::string&)> sink;
    {
        // The sink is copied under the lock and called outside it, so it may log or replace itself
        // without a deadlock.
        std::lock_guard<std::mutex> lock(g_lock);
        sink = g_sink;
    }
    if (sink) {
        sink(text);
        return;
    }
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("Vexmoor Error", LOG_PID | LOG_PERROR, LOG_USER); });
    // The text goes in as an argument, so percent signs in it are not read as a format.
    syslog(LOG_NOTICE, "%s", text);
}
