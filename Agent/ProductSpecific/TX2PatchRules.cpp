/*
 * Works out the names, languages, locale and messages that a patch run needs, and writes the
 * closing part of the generated install script. Some functions only turn their arguments into
 * text, while others look for files under a given folder or read the locale out of the core
 * archive. What is found on disk is not kept between calls. Script lines with localisation symbols
 * are expanded and escaped before they reach the writer, and the status of each write is merged
 * into the one returned.
 */
#include "Agent/ProductSpecific/TX2PatchRules.h"

#include <strings.h>

#include <algorithm>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LineWriter.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Version/ComponentLocator.h"
#include "Packages/Version/ProductTables.h"
#include "System/File/File.h"
#include "System/String/String.h"
#include "System/String/XmlEscape.h"

namespace TX2Patch {
namespace {

// Carried by both the missing-language error and the expected-version error.
constexpr int32_t kCodeNoLanguage = 108;
// Counts a terminator: up to 512 characters of a pattern are read, but the result keeps at most
// 511.
constexpr size_t kPatternArea = 512;
// The UTF-8 form of the UTF-16 text's start: the 3-byte mark and a few characters.
constexpr size_t kUtf8Start = 10;
// Counted in bytes, both for a language name and for the text of the locale file.
constexpr size_t kLocaleLength = 4;

bool IsService(const std::string& language) {
    return ::strcasecmp(language.c_str(), "orvl") == 0;
}

bool IsFileAt(const std::string& path) {
    return Vexmoor::File::IsFile(InstallerUtil::ToPosixPath(path).c_str());
}

// Expects a code up to 0x10FFFF that is no surrogate; Utf16Start sees to both. As an example, 0xE9
// takes the second branch and gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// Little-endian UTF-16 to UTF-8, whole characters only, at most `limit` bytes; unpaired
// surrogates become U+FFFD.
std::string Utf16Start(std::string_view bytes, size_t limit) {
    std::string out;
    // The caller must make sure that i + 1 is inside the text. The casts to uint8_t keep bytes
    // from 0x80 up from being sign-extended where char is signed.
    auto unit = [&](size_t i) { return uint32_t(uint8_t(bytes[i])) | uint32_t(uint8_t(bytes[i + 1])) << 8; };
    // Two bytes are needed for each round, so an odd byte at the end is dropped.
    for (size_t i = 0; i + 1 < bytes.size();) {
        uint32_t code = unit(i);
        i += 2;
        // A high surrogate counts only with a low one right after it. The units 0xD83D 0xDE00 give
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. When the second unit is something else it is
        // not consumed and is read as a character of its own in the next round.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < bytes.size() && unit(i) >= 0xDC00 &&
            unit(i) < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (unit(i) - 0xDC00);
            i += 2;
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        std::string next;
        AppendUtf8(next, code);
        // Tested before appending, so a character is never split. The first one that does not fit
        // ends the text, even if a shorter one follows.
        if (out.size() + next.size() > limit) break;
        out += next;
    }
    return out;
}

// The line with each "{name}" replaced by its localised text, XML-escaped: every symbol of the
// tail stands in an attribute, and a text with '&', '"' or '<' (an unknown name reads "<name>")
// would otherwise make the whole generated script unreadable.
std::string ExpandIntoAttributes(const InstallerLocalization& texts, std::string_view line) {
    std::string out;
    for (size_t at = 0; at < line.size();) {
        const size_t open = line.find('{', at);
        const size_t close = open == std::string_view::npos ? open : line.find('}', open);
        // Without a complete "{name}" ahead, the rest of the line is copied as it is, including an
        // opening brace that is never closed.
        if (close == std::string_view::npos) {
            out.append(line.substr(at));
            break;
        }
        out.append(line.substr(at, open - at));
        // The braces go along to the lookup. Only the looked-up text is escaped; the markup around
        // it is copied unchanged, because its quotes and angle brackets must stay markup.
        Vexmoor::String::AppendXmlEscaped(out,
                                          texts.Expand(std::string(line.substr(open, close + 1 - open))));
        at = close + 1;
    }
    return out;
}

}  // namespace

// The order matters to callers: FindInstalledLanguages reports its finds in this sequence.
const std::vector<std::string>& KnownLanguages() {
    static const std::vector<std::string> languages = {"base", "orvl", "enUS", "enGB", "deDE", "esES",
                                                       "esMX", "frFR", "itIT", "koKR", "plPL", "ptBR",
                                                       "ruRU", "zhCN", "enCN", "zhTW", "enTW"};
    return languages;
}

InstalledLanguages FindInstalledLanguages(const std::string& installFolder) {
    InstalledLanguages found;
    for (const std::string& language : KnownLanguages()) {
        // The shared data is the core module's "Base.TX2Data", spelled as the layout writes it: the
        // lower-case language name finds it only on a file system that ignores case.
        const std::string path = IsService(language) ? installFolder + "Orvalis\\Orvalis.PKV"
                                 : language == "base"
                                     ? installFolder + "Mods\\Core.TX2Mod\\Base.TX2Data"
                                     : installFolder + "Mods\\Core.TX2Mod\\" + language + ".TX2Data";
        if (IsFileAt(path)) found.languages.push_back(language);
    }
    // One file is enough for success, even if it is only the shared data or the service archive.
    if (found.languages.empty())
        found.status = InstallerStatus::Error(
            GetInstallerLocalization().Expand("{NoLanguagesInstalled} {ContactTechSupport} (SetLanguage)"),
            {kCodeNoLanguage, {}});
    return found;
}

// The folder must end with a separator, as the relative path is appended directly. The result lies
// between 0 and 3.
int32_t CountInstalledExpansions(const std::string& folder) {
    int32_t count = 0;
    for (const char* campaign : {"Ostrane", "Kyvel", "Quor"})
        if (IsFileAt(folder + "Campaigns\\" + campaign + ".TX2Campaign\\Base.TX2Assets")) ++count;
    return count;
}

std::string ExpandLanguagePattern(std::string_view pattern, std::string_view language,
                                  std::string_view extra) {
    std::string out;
    const std::string_view code = language.substr(0, kLocaleLength);
    // The pattern is read once from left to right, so a '*' or '$' inside the inserted text is not
    // expanded again. A NUL ends the pattern early.
    for (size_t i = 0; i < pattern.size() && i < kPatternArea && pattern[i] != '\0'; ++i) {
        if (pattern[i] == '*')
            out.append(code);
        else if (pattern[i] == '$')
            out.append(extra);
        else
            out += pattern[i];
    }
    // The expansions may outgrow the work area; the result is cut to what it holds.
    if (out.size() > kPatternArea - 1) out.resize(kPatternArea - 1);
    return out;
}

std::string PatchArchiveName(bool isBase, int32_t index, const std::string& language,
                             const std::string& destinationBuild, int32_t patchType) {
    const bool test = patchType != 0;
    // Decided before the build is looked at, because the service archive has a fixed place. Base
    // data skips this branch whatever language is passed with it.
    if (!isBase && IsService(language))
        return test ? "Test\\Orvalis\\Orvalis-patch.PKV" : "Orvalis\\Orvalis-patch.PKV";
    if (destinationBuild.empty()) return {};
    const std::string build = std::string(test ? "Test\\Versions" : "Versions") + "\\Base" + destinationBuild;
    // The first archive carries no number and the second is number 2, so index 1 gives
    // "patch-2.TX2Archive" and index 2 gives "patch-3.TX2Archive".
    if (isBase)
        return index == 0 ? build + "\\patch.TX2Archive"
                          : build + "\\patch-" + std::to_string(index + 1) + ".TX2Archive";
    return index == 0 ? build + "\\patch-" + language + ".TX2Archive"
                      : build + "\\patch-" + language + "-" + std::to_string(index + 1) + ".TX2Archive";
}

std::string PatchNotesName(const std::string& language) {
    return IsService(language) ? std::string() : "Support\\patch-" + language + ".txt";
}

// The two empty answers differ: an empty string is a valid index without a list, while nullopt
// rejects the index, negative ones included.
std::optional<std::string> OptionalListName(int32_t index) {
    if (index == 0) return std::string();
    if (index >= 1 && index <= 3) return "expansion" + std::to_string(index) + "only.lst";
    return std::nullopt;
}

std::string BaseArchiveName() {
    char path[1024];
    Vexmoor::File::MakePath(path, sizeof path, "Mods/Core.TX2Mod/", "Base-OSX.PKV");
    return path;
}

std::string PartialArchiveName(int32_t n) {
    return "tx2-partial-" + std::to_string(n) + ".PKV";
}

std::optional<std::string> ParseProductLocale(std::string_view bytes) {
    std::string locale;
    // Only the mark 0xFF 0xFE selects UTF-16. Text without it is taken byte by byte.
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
        const std::string text = Utf16Start(bytes, kUtf8Start);
        // The mark is converted like any character and becomes the three bytes 0xEF 0xBB 0xBF, so
        // the locale begins at offset 3. A text of just three bytes holds nothing after the mark.
        locale = text.size() > 3 ? text.substr(3, kLocaleLength) : std::string();
    } else {
        locale.assign(bytes.substr(0, kLocaleLength));
    }
    // Cuts at the first NUL. Without one, find returns npos, the largest size_t, and the length
    // stays as it is.
    locale.resize(std::min(locale.size(), locale.find('\0')));
    // Also reached when the first character is a NUL, not just for an empty file.
    if (locale.empty()) return std::nullopt;
    if (locale == "enSG") locale = "enUS";
    return locale;
}

bool MatchesProductLocale(const std::string& expected, std::string& locale) {
    std::string data;
    const Version::RegistryPathLocator locator(Version::GetMainGameKey(), "Mods/Core.TX2Mod/Base.TX2Data",
                                               Version::KindArchive);
    uint64_t archive = 0;
    // The locator's answer is tested first, so no open is tried without a path. Each handle is
    // closed inside the block that opened it, the file before its archive.
    if (locator.Locate(&data) && Vexmoor::Pakvane::SFileOpenArchive(data.c_str(), 0, 0, &archive)) {
        Vexmoor::Pakvane::SFileHandle file = nullptr;
        if (Vexmoor::Pakvane::SFileOpenFile(archive, "ProductLocale.txt", 0, &file)) {
            // Only the start matters: the mark and four characters.
            char start[16] = {};
            const int64_t size = Vexmoor::Pakvane::SFileGetFileSize(file);
            // A negative size becomes 0, which skips the read, and a long file is cut to the 16
            // bytes of the buffer.
            const uint32_t wanted = uint32_t(std::clamp<int64_t>(size, 0, int64_t(sizeof start)));
            uint32_t read = 0;
            // The caller's locale is replaced only after a complete read that also parses;
            // anything less leaves it alone.
            if (wanted > 0 && Vexmoor::Pakvane::SFileReadFile(file, start, wanted, &read) && read == wanted)
                if (auto parsed = ParseProductLocale(std::string_view(start, read))) locale = *parsed;
            Vexmoor::Pakvane::SFileCloseFile(file);
        }
        Vexmoor::Pakvane::SFileCloseArchive(archive);
    }
    // The parsed locale is already mapped, so this serves a value that came from the caller. The
    // expected locale is not mapped, and asking for "enSG" therefore never matches.
    if (locale == "enSG") locale = "enUS";
    return locale == expected;
}

InstallerStatus WriteScriptEnd(LineWriter& writer, int32_t openArchives,
                               const std::string& baseVersionFolder) {
    const InstallerLocalization& texts = GetInstallerLocalization();
    InstallerStatus result;
    // A failed line does not stop the ones after it; the outcome is collected in the status
    // returned at the end.
    auto write = [&](std::string_view line) { result.MergeIfWorse(writer.WriteLine(line)); };
    auto expanded = [&](const char* line) { write(ExpandIntoAttributes(texts, line)); };

    // A count of zero or less closes nothing.
    for (int32_t i = 0; i < openArchives; ++i) write("  </archive>");
    write("");
    // The two nested conditions must both hold, so this block is for Korean on Windows; the ones
    // after it are for zhCN.
    write("<if true_condition=\"Win32\">");
    write("<if true_condition=\"koKR\">");
    write("<target destination=\"start_menu_user_root\">");
    expanded("<delete type=\"file\" path=\"\\Tharvex II\\{StartMenu_TX2PTR}.lnk\" optional=\"1\" />");
    write("<delete type=\"folder\" path=\"\\Tharvex II\" optional=\"1\" />");
    write("</target>");
    write("</if>");
    write("</if>");
    write("<pass>");
    write("<if true_condition=\"Win32\">");
    write("<if true_condition=\"zhCN\">");
    write("<target destination=\"start_menu_root\">");
    // Both deletes come before the create, since in the other order the new folder would be
    // removed again.
    expanded("<delete type=\"recursive_folder\" path=\"\\{StartMenuFolderName}\" />");
    expanded("<delete type=\"recursive_folder\" path=\"\\{BadStartMenuFolderName}\" />");
    expanded("<create_folder path=\"\\{StartMenuFolderName}\" />");
    write("</target>");
    write("</if>");
    write("</if>");
    write("</pass>");
    write("<pass>");
    write("<if true_condition=\"Win32\">");
    write("<if true_condition=\"zhCN\">");
    write("<target destination=\"start_menu\">");
    // The folder is the user's: escaped for the attribute and never scanned for symbols.
    const std::string line = ExpandIntoAttributes(
        texts,
        "<create_shortcut path=\"\x01\" shortcut_name=\"{StartMenuUninstallShortcutName}\" "
        "tooltip=\"{StartMenuUninstallShortcutName}\" optional=\"1\" />");
    // The byte 0x01 holds the place of the folder while the symbols are expanded. It stands ahead
    // of every symbol in the line, so the first match is the placeholder whatever the localised
    // texts contain. Adding the folder only now keeps a '{' in its name from being read as a
    // symbol.
    const size_t slot = line.find('\x01');
    write(slot == std::string::npos
              ? line
              : line.substr(0, slot) + Vexmoor::String::XmlEscaped(baseVersionFolder + "Uninstall.exe") +
                    line.substr(slot + 1));
    // Opened after the uninstall shortcut, which has its own full folder; the paths that follow
    // are relative. The element is closed together with the target below.
    write("<source location=\"user\">");
    expanded(
        "<create_shortcut path=\"Tharvex II.exe\" shortcut_name=\"{StartMenuShortcutName}\" "
        "tooltip=\"{StartMenuShortcutName}\" optional=\"1\" />");
    expanded(
        "<create_shortcut path=\"Support\\TX2Editor.exe\" shortcut_name=\"{StartMenuTX2EditorShortcutName}\" "
        "tooltip=\"{StartMenuTX2EditorShortcutName}\" optional=\"1\" />");
    expanded(
        "<create_shortcut path=\"Support\\Manual.url\" shortcut_name=\"{StartMenuManualShortcutName}\" "
        "tooltip=\"{StartMenuManualShortcutName}\" optional=\"1\" />");
    expanded(
        "<create_shortcut path=\"Support\\OrvalisAccount.url\" "
        "shortcut_name=\"{OrvalisAccountShortcutName}\" "
        "tooltip=\"{OrvalisAccountShortcutTooltip}\" optional=\"1\" />");
    expanded(
        "<create_shortcut path=\"Support\\TechSupport.url\" shortcut_name=\"{TechSupportShortcutName}\" "
        "tooltip=\"{TechSupportShortcutTooltip}\" optional=\"1\" />");
    write("</source></target>");
    write("</if>");
    write("</if>");
    write("</pass>");
    write("");
    write("</install>");
    // Closing is part of the result, so a failure at this point is reported even when every line
    // was written.
    result.MergeIfWorse(writer.Close());
    return result;
}

InstallerStatus ExpectedVersionError(int32_t index) {
    static const int32_t builds[] = {0, 0, 6080, 8874};
    // Index 3 reads builds[2] and gives 6080, index 4 gives 8874. An index outside 1 to 4 gets
    // build 0 instead of reading past the table.
    const int32_t build = index >= 1 && index <= 4 ? builds[index - 1] : 0;
    // The symbol is named after the version, so the name is formatted before it is looked up; a
    // table without it leaves the symbol text as the message.
    const std::string name =
        "Tharvex IIExpectedVersion" + std::to_string(index) + ".0.0." + std::to_string(build);
    const InstallerLocalization& texts = GetInstallerLocalization();
    const std::string text = texts.Contains(name.c_str()) ? texts.Expand("{" + name + "}") : "{" + name + "}";
    return InstallerStatus::Error(text, {kCodeNoLanguage, {}});
}

// Changes the key for the whole process, so later calls of MatchesProductLocale look the game up
// with it too.
void ApplySubNameRegistryKey(const char* name) {
    Version::SetMainGameSubKey(name);
}

}  // namespace TX2Patch
