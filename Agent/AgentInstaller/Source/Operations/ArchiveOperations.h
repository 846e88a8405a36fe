// The "archive" scope, which opens an archive on one of the eight channel
// stacks for the operations inside it and closes it at its end tag, and
// "must_exist", which checks that a file or folder is present on disk or in
// the open archives. Archives are open only while preloading and executing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Script/AttributeParser.h"
#include "Agent/AgentInstaller/Source/Script/FileOperation.h"

class OpenArchive : public FileOperation {
public:
    enum Origin : int32_t {
        kOriginSource = 0,
        kOriginTarget = 1,
        kOriginInstaller = 2,
        kOriginBundle = 3,
        kOriginRoot = 4
    };

    static InstallerStatus Create(FileOperation** out, const char** attributes);
    static const AttributeParser<OpenArchive>& Attributes();
    InstallerStatus Validate() override;
    // An archive in the target folder may not exist before executing: optional here.
    InstallerStatus Preload() override;
    InstallerStatus Execute() override { return Open(); }

    InstallerStatus SetPath(const char* value);
    InstallerStatus SetView(const char* value);
    InstallerStatus SetOrigin(const char* value);
    InstallerStatus SetChannel(const char* value);
    InstallerStatus SetSignature(const char* value);
    InstallerStatus SetOptional(const char* value);

    int32_t Origin() const { return origin_; }
    int32_t Channel() const { return channel_; }
    bool ChecksSignature() const { return checkSignature_; }

private:
    InstallerStatus Open();
    std::string BaseFolder() const;

    std::string path_;
    std::string view_;
    int32_t origin_ = kOriginSource;
    int32_t channel_ = 0;
    bool checkSignature_ = false;
    bool optional_ = false;
    std::vector<uint8_t> modulus_;
    std::vector<uint8_t> exponent_;
    std::string signedText_;
};

class CloseArchive : public FileOperation {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    InstallerStatus Validate() override { return {}; }
    // Nothing to pop is no fault while preloading: the open may have been skipped.
    InstallerStatus Preload() override;
    InstallerStatus Execute() override;
};

class MustExist : public FileOperation {
public:
    enum ItemType : int32_t { kNone = 0, kFile = 1, kFolder = 2 };

    static InstallerStatus Create(FileOperation** out, const char** attributes);
    static const AttributeParser<MustExist>& Attributes();
    InstallerStatus Validate() override;
    InstallerStatus ConflictCheck() override;
    InstallerStatus Execute() override { return {}; }

    InstallerStatus SetPath(const char* value);
    InstallerStatus SetItemType(const char* value);
    InstallerStatus SetWarning(const char* value);
    InstallerStatus SetError(const char* value);

private:
    std::string path_;
    int32_t itemType_ = kNone;
    InstallerStatus failure_;
};
