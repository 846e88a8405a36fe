// The operations through which a script speaks: messages of a chosen
// severity reported at validation, the progress text shown while executing,
// extra disk space to reserve, and the program to keep for shutdown. Text
// attributes are expanded through the main symbol table when read.
#pragma once

#include <cstdint>
#include <string>

#include "Agent/AgentInstaller/Source/Script/AttributeParser.h"
#include "Agent/AgentInstaller/Source/Script/FileOperation.h"

// The common class of "flunk", "warn" and "log": one attribute table, bound to SetMessage.
class Message : public FileOperation {
public:
    // A copy of the message status (ok without "message").
    InstallerStatus Validate() override { return messageStatus_; }
    InstallerStatus Execute() override { return {}; }
    // Expands the text and takes it, at the class's severity, as the message status.
    virtual InstallerStatus SetMessage(const char* value) = 0;
    InstallerStatus SetMessageAttribute(const char* value) { return SetMessage(value); }

    static const AttributeParser<Message>& Attributes();

protected:
    InstallerStatus messageStatus_;
};

class Flunk : public Message {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    InstallerStatus SetMessage(const char* value) override;
};

class Warn : public Message {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    InstallerStatus SetMessage(const char* value) override;
};

namespace Installer {
class Log : public Message {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    InstallerStatus SetMessage(const char* value) override;
};
}  // namespace Installer

// Sets the host's progress text when execution reaches it.
class ProgressMessage : public FileOperation {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    static const AttributeParser<ProgressMessage>& Attributes();
    InstallerStatus Validate() override { return {}; }
    InstallerStatus Execute() override;
    InstallerStatus SetMessage(const char* value);

private:
    std::string message_;
};

// Adds megabytes of disk space to the script's total; writes nothing.
class PadInstallSize : public FileOperation {
public:
    static constexpr uint32_t kMaximumMegabytes = 4000;

    static InstallerStatus Create(FileOperation** out, const char** attributes);
    static const AttributeParser<PadInstallSize>& Attributes();
    InstallerStatus Validate() override;
    InstallerStatus CalculateDiskSpaceAndInstallDuration() override;
    InstallerStatus Execute() override { return {}; }
    InstallerStatus SetMegabytes(const char* value);

private:
    uint32_t megabytes_ = 0xFFFFFFFFu;  // absent
};

// Records a program (relative to the target folder) as the installer state's patch target at
// postflight, unless installer parameter 18 is set. Nothing is started from here.
class LaunchOnShutdown : public FileOperation {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    static const AttributeParser<LaunchOnShutdown>& Attributes();
    InstallerStatus Validate() override;
    InstallerStatus Execute() override { return {}; }
    InstallerStatus Postflight() override;
    InstallerStatus SetPath(const char* value);

private:
    std::string path_;
    bool skip_ = false;
};
