#include "Agent/AgentInstaller/Source/Base/InstallLog.h"

#include <cstdio>

#include "Agent/AgentInstaller/Source/Base/InstallerDataFiles.h"
#include "Agent/AgentInstaller/Source/Base/InstallerFile.h"
#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "System/File/File.h"

using InstallerUtil::FormatLocalized;

namespace {

constexpr const char* kTemplateNames[5] = {
    "InstallLogTemplate/BaseHeader.html", "InstallLogTemplate/EntryStartToTitle.html",
    "InstallLogTemplate/EntryTitleToContent.html", "InstallLogTemplate/EntryContentToEnd.html",
    "InstallLogTemplate/BaseFooter.html"};

constexpr const char kDefaultHeader[] =
    "<html>\r\n<head>\r\n  <meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\r\n"
    "  <title>%s</title>\r\n  <style type=\"text/css\">\r\n     pre { font-family: serif }\r\n  </style>\r\n"
    "</head>\r\n<body>\r\n";

// "." and ".." folded away lexically; the path is absolute and in slash form.
std::string Normalise(const std::string& path) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t next = path.find('/', at);
        if (next == std::string::npos) next = path.size();
        const std::string part = path.substr(at, next - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = next + 1;
    }
    std::string result;
    for (const std::string& part : parts) result += "/" + part;
    return result.empty() ? "/" : result;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

void InstallLog::Write(const std::string& line) {
    std::string escaped = line;
    InstallerUtil::XMLEscape(escaped);
    escaped += "\r\n";
    std::lock_guard<std::mutex> guard(lock_);
    text_ += escaped;
}

void InstallLog::LogStatus(const InstallerStatus& status) {
    if (status.Message().empty()) return;
    switch (status.Severity()) {
        case kSeverityWarning:
            Write(FormatLocalized("{Warning}: %s", status.Message()));
            break;
        case kSeverityError:
            Write(FormatLocalized("{Error}: %s", status.Message()));
            break;
        default:
            Write(status.Message());
    }
}

bool InstallLog::IsEmpty() const {
    std::lock_guard<std::mutex> guard(lock_);
    return text_.empty();
}

std::string InstallLog::Text() const {
    std::lock_guard<std::mutex> guard(lock_);
    return text_;
}

std::string InstallLog::GetLogFilePath(InstallerStatus* refusal) const {
    InstallerProductData& data = GetInstallerProductData();
    if (!data.Contains("LogFileName")) return {};
    std::string folder = InstallerUtil::ToInstallerPath(GetInstallerState().installFolder);
    InstallerUtil::AddTrailingCharacter(folder, '\\');
    std::string path = InstallerUtil::ToPosixPath(folder + data.Expand("{LogFileName}.html"));
    if (path.size() > 1023) path.resize(1023);

    // The name comes from product data: "..\x" must not reach a file outside the install folder.
    const std::string root = InstallerUtil::ToPosixPath(GetInstallerState().installFolder);
    const std::string inside = Normalise(root);
    const std::string normal = Normalise(path);
    if (root.empty() || root[0] != '/' || inside == "/" || normal.size() <= inside.size() + 1 ||
        normal.compare(0, inside.size() + 1, inside + "/") != 0) {
        const InstallerStatus warning = InstallerStatus::Warning(
            InstallerUtil::FormatString("The install log \"%s\" does not lie inside the install folder "
                                        "\"%s\"; no install log is written.",
                                        path.c_str(), root.c_str()));
        InstallerDebugLog("%s", warning.Message().c_str());
        if (refusal) *refusal = warning;
        return {};
    }
    return normal;
}

void InstallLog::UseDefaultTemplates() {
    std::string name = GetInstallerProductData().Expand("{LogFileName}");
    const size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos) name.erase(0, cut + 1);
    header_ = InstallerUtil::FormatString(kDefaultHeader, name.c_str());
    entryStart_ = "<h2>";
    titleToContent_ = "</h2>\r\n<pre>\r\n";
    contentToEnd_ = "</pre>\r\n";
    footer_ = "</body>\r\n</html>\r\n";
}

void InstallLog::StartAfresh() {
    base_ = header_ + footer_;
}

InstallerStatus InstallLog::Prepare(const std::string& path) {
    if (!templatesLoaded_) {
        templatesLoaded_ = true;
        std::string* buffers[5] = {&header_, &entryStart_, &titleToContent_, &contentToEnd_, &footer_};
        InstallerStatus loaded;
        for (int i = 0; i < 5; ++i) {
            std::vector<uint8_t> bytes;
            const std::string located = LocateInstallerDataFile(kTemplateNames[i], {}, true);
            loaded.MergeIfWorse(InstallerFile::ReadWholeFile(located, bytes));
            buffers[i]->assign(bytes.begin(), bytes.end());
        }
        if (loaded.IsFailure()) UseDefaultTemplates();
    }

    InstallerFile file;
    if (file.Open(path).IsFailure()) {
        StartAfresh();
        return {};
    }
    uint32_t size = 0;
    const InstallerStatus sized = file.GetFileSize(&size);
    const size_t frame =
        header_.size() + entryStart_.size() + titleToContent_.size() + contentToEnd_.size() + footer_.size();
    if (sized.Severity() == kSeverityOk && size > frame && size <= kMaximumLogSize) {
        std::string bytes(size, '\0');
        const InstallerStatus read = file.Read(size, bytes.data());
        if (read.IsFailure()) {
            // Nothing unverified may reach the new page.
            StartAfresh();
            return read;
        }
        if (bytes.compare(0, header_.size(), header_) == 0 && EndsWith(bytes, footer_)) {
            base_ = std::move(bytes);
            return {};
        }
    }
    StartAfresh();
    return {};
}

InstallerStatus InstallLog::WriteHtml(const std::string& path) {
    if (BaseProductSpecific::IsHaltRequested()) return {};
    const std::string title = GetProductSpecifics()
                                  ? GetProductSpecifics()->GetDisplayName()
                                  : GetInstallerProductData().Expand("{DisplayProductName}");
    if (base_.size() < header_.size()) StartAfresh();

    // The page is written beside the old one and replaces it only when complete.
    const std::string fresh = path + ".new";
    InstallerFile file;
    InstallerStatus result = file.Create(fresh);
    if (result.IsFailure()) return result;
    const std::string text = Text();
    const std::string parts[] = {
        header_, entryStart_, title, titleToContent_, text, contentToEnd_, base_.substr(header_.size())};
    for (const std::string& part : parts)
        result.MergeIfWorse(file.Overwrite(uint32_t(part.size()), part.data()));
    result.MergeIfWorse(file.Close());
    if (result.IsFailure()) {
        std::remove(fresh.c_str());
        return result;
    }
    if (std::rename(fresh.c_str(), InstallerUtil::ToPosixPath(path).c_str()) != 0) {
        std::remove(fresh.c_str());
        return InstallerStatus::Error(
            FormatLocalized("{ErrorWriting%s} {ContactTechSupport} (InstallLog::WriteHtml)",
                            InstallerUtil::ToPosixPath(path)),
            {kCodeWriteFailure, {}});
    }
    return result;
}

void InstallLog::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    templatesLoaded_ = false;
    text_.clear();
    base_.clear();
}

InstallLog& GetInstallLog() {
    static InstallLog log;
    return log;
}
