// The HTML install log kept next to the installed product: the lines of the
// current install collected in memory, written at the end of the install as a
// new entry at the top of the page, the earlier entries kept below it. The
// page's frame comes from five template files of the installer data, or
// built-in defaults when any is missing. Lines may come from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

class InstallLog {
public:
    // Largest log file that is extended; a larger one starts afresh.
    static constexpr size_t kMaximumLogSize = 0x3FFFF;

    // Appends the line XML-escaped and CR LF ended.
    void Write(const std::string& line);
    // Nothing for an empty message; "{Warning}: %s" at severity 2, "{Error}: %s" at 3, else the message.
    void LogStatus(const InstallerStatus& status);
    bool IsEmpty() const;
    // The collected lines.
    std::string Text() const;

    // The install folder joined with "{LogFileName}.html" of the product data, in slash form; empty
    // without "LogFileName". A name that leads outside the install folder gives an empty path and,
    // when asked, a warning saying why.
    std::string GetLogFilePath(InstallerStatus* refusal = nullptr) const;
    // Loads the templates (once until Clear) and takes the log file at the path as the page to extend
    // when it is one of ours; otherwise the next write starts a fresh page.
    InstallerStatus Prepare(const std::string& path);
    // Writes the page with the collected lines as its newest entry. The page goes to a new file that
    // then replaces the old one, so a failed write keeps the history. Nothing after a halt request.
    InstallerStatus WriteHtml(const std::string& path);
    // Forgets the templates, the lines and the page.
    void Clear();

private:
    void UseDefaultTemplates();
    void StartAfresh();

    mutable std::mutex lock_;
    std::string text_;
    bool templatesLoaded_ = false;
    std::string base_;
    std::string header_;
    std::string entryStart_;
    std::string titleToContent_;
    std::string contentToEnd_;
    std::string footer_;
};

InstallLog& GetInstallLog();
