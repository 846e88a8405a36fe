// Post-update actions: what a product's description asks the Agent to do in the product's install
// folder after an update (a firewall exception, a configuration file, removals). The product reads
// them from its "on_update_events" array with CreateUpdateEvent and runs them in order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Shared/Json/Json.h"
#include "System/Jobs/Job.h"
#include "System/Lock/RefCounted.h"

namespace Agent {

namespace UpdateEvent {

// One action: Parse reads its members from the JSON object, Run does it in a product's install
// folder.
class Impl {
public:
    virtual ~Impl() = default;
    virtual bool Parse(const ::Json::Object& object) = 0;
    virtual bool Run(const std::string& installDir) = 0;
};

// Adds a firewall exception for a program of the product. Done whatever the command answers: a
// missing exception only costs the player a prompt, never the update.
class FirewallException : public Impl {
public:
    bool Parse(const ::Json::Object& object) override;  // "relative_path", "description"
    bool Run(const std::string& installDir) override;
    const std::string& RelativePath() const { return relativePath_; }
    const std::string& Description() const { return description_; }

private:
    std::string relativePath_;
    std::string description_;
};

// Writes a file with exactly the given contents (a longer old file is cut).
class WriteConfigFile : public Impl {
public:
    bool Parse(const ::Json::Object& object) override;  // "relative_path", "contents"
    bool Run(const std::string& installDir) override;
    const std::string& RelativePath() const { return relativePath_; }
    const std::string& Contents() const { return contents_; }

private:
    std::string relativePath_;
    std::string contents_;
};

// Deletes the listed paths that are files; missing paths and folders are skipped.
class RemoveFiles : public Impl {
public:
    bool Parse(const ::Json::Object& object) override;  // "relative_paths"
    bool Run(const std::string& installDir) override;
    const std::vector<std::string>& RelativePaths() const { return relativePaths_; }

private:
    std::vector<std::string> relativePaths_;
};

// Deletes the listed paths that are folders, with everything in them; missing paths and files are
// skipped.
class RemoveFolders : public Impl {
public:
    bool Parse(const ::Json::Object& object) override;  // "relative_paths"
    bool Run(const std::string& installDir) override;
    const std::vector<std::string>& RelativePaths() const { return relativePaths_; }

private:
    std::vector<std::string> relativePaths_;
};

// The command a firewall exception runs: (application path, application name) -> done.
using FirewallCommand = bool (*)(const char* applicationPath, const char* applicationName);
// Replaces that command (tests); null restores the administrator command.
void SetFirewallCommand(FirewallCommand command);

}  // namespace UpdateEvent

// A counted holder of exactly one action.
class OnUpdateEvent : public Vexmoor::Lock::RefCounted {
public:
    explicit OnUpdateEvent(std::unique_ptr<UpdateEvent::Impl> impl) : impl_(std::move(impl)) {}
    ~OnUpdateEvent() override = default;

    bool Run(const std::string& installDir) { return impl_->Run(installDir); }
    const UpdateEvent::Impl& GetImpl() const { return *impl_; }

private:
    std::unique_ptr<UpdateEvent::Impl> impl_;
};

using UpdateEventList = std::vector<Vexmoor::Jobs::RefPtr<OnUpdateEvent>>;

// Builds the action the object's "type" names (compared without regard to case) and appends it to
// the list; false, with nothing added, for a missing or unknown type or members that do not parse.
bool CreateUpdateEvent(const ::Json::Object& object, UpdateEventList* list);

}  // namespace Agent
