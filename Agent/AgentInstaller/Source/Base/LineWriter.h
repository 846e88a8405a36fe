// Writes text files through a buffer that goes to the file once it holds
// 4096 bytes, with CR LF line ends. A failed flush still empties the buffer.
#pragma once

#include <string>
#include <string_view>

#include "Agent/AgentInstaller/Source/Base/InstallerFile.h"

class LineWriter : public InstallerFile {
public:
    static constexpr size_t kFlushThreshold = 4096;

    LineWriter();
    // Close with the status dropped.
    ~LineWriter();

    // Opens an existing file and moves to its end, so new text is appended.
    InstallerStatus Open(const std::string& path);
    // Buffers the text; flushes once the buffer holds 4096 bytes or more.
    InstallerStatus Write(std::string_view text);
    // Write of the text and "\r\n".
    InstallerStatus WriteLine(std::string_view text);
    // Writes the buffer at the file's position when a file is open; the buffer
    // is emptied whatever the write gave. Without a file the buffer stays.
    InstallerStatus Flush();
    // Empties the buffer and truncates an open file to 0 bytes.
    void Clear();
    // Flush, then close; the close status wins when at least as severe.
    InstallerStatus Close();

    size_t Buffered() const { return buffer_.size(); }

private:
    std::string buffer_;
};
