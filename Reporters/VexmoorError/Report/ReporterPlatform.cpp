#include "Reporters/VexmoorError/Report/ReporterPlatform.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "Platform/Foundation/Bundle.h"
#include "System/File/File.h"
#include "System/Process/LaunchServices.h"
#include "System/Thread/Thread.h"

bool FileExists(const char* path) {
    struct stat st;
    return path != nullptr && ::stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool GetExeDirectory(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return false;
    char folder[4096] = {};
    if (!Vexmoor::File::GetAppFolder(folder, sizeof folder)) folder[0] = '\0';
    std::string text = folder;
    if (text.empty() || text.back() != '/') text += '/';
    const bool fits = text.size() < size;
    const size_t n = fits ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return fits;
}

std::vector<std::string> SplitCommandLine(const char* commandLine) {
    std::vector<std::string> words;
    if (commandLine == nullptr) return words;
    std::string word;
    bool inWord = false;
    bool afterSeparator = false;
    char quote = '\0';
    for (const char* p = commandLine; *p != '\0'; ++p) {
        const char c = *p;
        if (quote == '\0' && (c == ' ' || c == '\t')) {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
            afterSeparator = !words.empty();
            continue;
        }
        afterSeparator = false;
        inWord = true;
        if (c == '\\') {
            if (p[1] == '\0') {
                word += c;
                continue;
            }
            if (quote != '\0' && p[1] != quote) word += c;
            word += *++p;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = quote == c ? '\0' : c;
            continue;
        }
        word += c;
    }
    if (inWord) words.push_back(word);
    if (afterSeparator) words.emplace_back();
    return words;
}

bool LaunchApplication(const char* commandLine) {
    if (commandLine == nullptr || *commandLine == '\0') return false;
    std::vector<std::string> words = SplitCommandLine(commandLine);
    if (words.empty() || words[0].empty()) return false;
    std::string program = Vexmoor::Platform::Foundation::GetBundleExecutablePath(words[0]);
    if (program.empty()) program = words[0];
    const std::vector<std::string> arguments(words.begin() + 1, words.end());
    pid_t pid = 0;
    // Nobody waits for the end; the watch still needs an event to set.
    auto ended = std::make_shared<Vexmoor::Thread::Event>();
    return Vexmoor::Process::LaunchServices::OpenApplication(program, arguments, ended, &pid);
}
