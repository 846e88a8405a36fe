/*
 * Collects text in memory and hands it to the file in large pieces, on reaching the threshold, on
 * Flush or on Close.
 */
#include "Agent/AgentInstaller/Source/Base/LineWriter.h"

LineWriter::LineWriter() {
    buffer_.reserve(kFlushThreshold);
}

LineWriter::~LineWriter() {
    Close();
}

InstallerStatus LineWriter::Open(const std::string& path) {
    InstallerStatus status = InstallerFile::Open(path);
    // Without this move the first flush would write over the start of the existing text.
    if (status.Severity() <= kSeverityWarning) Vexmoor::Pakvane::SFileSetFilePointer(handle_, 0, 2);
    return status;
}

InstallerStatus LineWriter::Write(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= kFlushThreshold) return Flush();
    return {};
}

InstallerStatus LineWriter::WriteLine(std::string_view text) {
    std::string line(text);
    line += "\r\n";
    return Write(line);
}

InstallerStatus LineWriter::Flush() {
    if (!IsOpen() || buffer_.empty()) return {};
    InstallerStatus status = Overwrite(uint32_t(buffer_.size()), buffer_.data());
    buffer_.clear();
    return status;
}

void LineWriter::Clear() {
    buffer_.clear();
    if (IsOpen()) {
        Resize(0);
        // The old position would lie behind the new end of the file, so writing has to start again
        // at 0.
        Vexmoor::Pakvane::SFileSetFilePointer(handle_, 0, 0);
    }
}

InstallerStatus LineWriter::Close() {
    // The flush comes first because it needs the file still open.
    InstallerStatus result = Flush();
    result.MergeIfWorse(InstallerFile::Close());
    return result;
}
