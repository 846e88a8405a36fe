#include "Agent/AgentInstaller/Source/Jobs/InstallerJob.h"

#include "Agent/AgentInstaller/Source/Base/InstallLog.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"

InstallerStatusQueue& GetInstallerStatusQueue() {
    static InstallerStatusQueue queue;
    return queue;
}

InstallerJob::InstallerJob(int32_t inputCount, uint32_t line, InstallerStatusQueue* statusQueue)
    : Job(inputCount), statusQueue_(statusQueue ? statusQueue : &GetInstallerStatusQueue()), line_(line) {}

InstallerJob::~InstallerJob() = default;

void InstallerJob::ReportStatus(const InstallerStatus& status) {
    InstallerStatus copy = status;
    // The script line tells the reader which element the failure belongs to.
    if (line_ != 0 && status.Severity() >= kSeverityWarning) {
        copy.SetMessage(
            status.Message() + " " +
            InstallerUtil::FormatLocalized("This %s occurred while executing line %u of the file list.",
                                           status.Severity() >= kSeverityError ? "error" : "warning", line_));
    }
    statusQueue_->Push(copy);
}

void InstallerJob::LogWarning(const std::string& text) {
    SetTarget(nullptr, 0);
    GetInstallLog().Write(text);
}
