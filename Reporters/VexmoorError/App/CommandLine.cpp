/*
 * Reads arguments one at a time with a single piece of state, the meaning of the next plain
 * argument. ParseCommandLine holds that state and passes it through ParseCommandLineParam, which
 * looks switches up in the table and stores values. Most results land in the report; the locale
 * and the casebook fields directory go to settings outside it. Nothing is reported back to the
 * caller: unknown switches and missing values are dropped silently.
 */
#include "Reporters/VexmoorError/App/CommandLine.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Reporters/VexmoorError/Localization/ReporterLocalization.h"
#include "Reporters/VexmoorError/Report/CasebookFields.h"
#include "Reporters/VexmoorError/Report/Report.h"

// The texts must be in lower case, since arguments are lowered before the comparison. IsFlagRow
// refers to rows by position, so a row added or moved before "-simple" means changing its numbers
// too.
const SSwitch s_switches[kSwitchCount] = {
    {"-attachment", 0, kNextAttachment},
    {"-auto", 0, kNextReportFile},
    {"-from", 0, kNextFrom},
    {"-httpurl", 0, kNextHttpUrl},
    {"-iconid", 0, kNextIconId},
    {"-iconpath", 0, kNextIconPath},
    {"-locale", 0, kNextLocale},
    {"-message", 0, kNextMessage},
    {"-nobug", 1, kNextReportFile},
    {"-nocancel", 3, kNextReportFile},
    {"-pid", 0, kNextPid},
    {"-platform", 0, kNextPlatform},
    {"-product", 0, kNextProduct},
    {"-reopen", 0, kNextReopen},
    {"-repair", 0, kNextRepair},
    {"-simple", 2, kNextReportFile},
    {"-casebookfields", 0, kNextCasebookFields},
};

const char* const s_osPlatformStrings[5] = {"Windows", "Mac", "Linux", "PS3", "Xbox360"};

namespace {

// The rows are -auto, -nobug, -nocancel and -simple. The valued rows also hold bit 0, which is the
// bit of -auto, so without this test "-message" would switch automatic mode on.
bool IsFlagRow(int row) {
    return row == 1 || row == 8 || row == 9 || row == 15;
}

}  // namespace

ENextParam ParseCommandLineParam(const char* argument, ENextParam pending, CReport& report) {
    if (argument == nullptr) return kNextReportFile;
    // The switch test comes before the pending meaning, so a value can't begin with "-": in
    // "-message -7" the "-7" is an unknown switch and the message is lost.
    if (argument[0] == '-') {
        std::string lower = argument;
        // tolower is undefined for negative values, which a plain char can hold for bytes above
        // 127.
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        for (int row = 0; row < kSwitchCount; ++row) {
            if (lower != s_switches[row].text) continue;
            if (IsFlagRow(row)) report.flags |= 1u << s_switches[row].flagBit;
            return s_switches[row].next;
        }
        return kNextReportFile;
    }
    switch (pending) {
        case kNextReportFile:
            // A refused path is noted only while no report file has been accepted, and only if it
            // exists as something other than a regular file, such as a folder. A path that does
            // not exist is passed over.
            if (report.AddAttachment(argument, true) < 0 && report.LogPath() == nullptr) {
                struct stat info;
                if (::stat(argument, &info) == 0 && !S_ISREG(info.st_mode))
                    report.NoteRefusedReportFile(argument);
            }
            break;
        case kNextAttachment:
            report.AddAttachment(argument);
            break;
        case kNextFrom:
            report.SetFieldValue(kFieldEnteredBy, argument);
            break;
        case kNextHttpUrl:
            report.SetHttpUrl(argument);
            break;
        case kNextIconId:
            report.iconId = std::atoi(argument);
            break;
        case kNextIconPath:
            report.SetIconPath(argument);
            break;
        case kNextLocale:
            SetLocale(argument);
            break;
        case kNextMessage:
            report.SetMessage(argument);
            break;
        case kNextPid:
            report.pid = std::atoi(argument);
            break;
        case kNextPlatform: {
            // A known name is stored in the table's spelling, "xbox360" as "Xbox360"; an unknown
            // one such as "Amiga" is kept as typed.
            const char* value = argument;
            for (const char* name : s_osPlatformStrings)
                if (::strcasecmp(name, argument) == 0) value = name;
            // 11 is the length of "OS.Platform" and must change with the key.
            report.AddKeyValuePair("OS.Platform", 11, value, std::strlen(value));
            break;
        }
        case kNextProduct:
            report.SetProduct(argument);
            break;
        case kNextReopen:
            report.SetReopenCmd(argument);
            break;
        case kNextRepair:
            report.SetRepairCmd(argument);
            break;
        case kNextCasebookFields:
            SetCasebookFieldsDirectory(argument);
            break;
    }
    // A meaning holds for one value; the next plain argument is a report file again.
    return kNextReportFile;
}

void ParseCommandLine(int argc, const char* const* argv, CReport& report) {
    ENextParam pending = kNextReportFile;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument == nullptr || *argument == '\0') break;
        // Skipping leaves pending as it was, so such an argument may stand between a switch and
        // its value.
        if (::strncasecmp(argument, "-psn_", 5) == 0) continue;
        pending = ParseCommandLineParam(argument, pending, report);
    }
}
