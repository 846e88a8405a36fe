// Helpers of the conflict journal's tests: a file-stack layer that refuses
// chosen operations (CI runs as root, so rights cannot make them fail) or
// kills the process at a chosen one, an elevation stand-in and a fake clock.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerElevation.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"
#include "System/File/File.h"

namespace installer_test {

namespace F = Vexmoor::File;

// Refuses the operations of the chosen slots on paths that contain a text.
class FaultLayer {
public:
    struct Rule {
        F::Slot slot;
        std::string contains;  // in the (source) path
        int32_t times;         // refusals left; negative: always
    };

    FaultLayer() {
        Current() = this;
        F::PushStackLayer(&Table());
    }
    ~FaultLayer() {
        F::RemoveTopLayer(&Table());
        Current() = nullptr;
    }
    FaultLayer(const FaultLayer&) = delete;
    FaultLayer& operator=(const FaultLayer&) = delete;

    void Refuse(F::Slot slot, const std::string& contains, int32_t times = -1) {
        rules_.push_back({slot, contains, times});
    }
    // SIGKILL just before the nth request of the slot whose path contains the text (from 1).
    void KillAt(F::Slot slot, int32_t nth, const std::string& contains = {}) {
        killSlot_ = slot;
        killAt_ = nth;
        killContains_ = contains;
    }
    // Answers every free-space question with this many bytes and records the path asked.
    void AnswerFreeSpace(uint64_t bytes) {
        freeSpace_ = bytes;
        answerFreeSpace_ = true;
    }
    const std::string& FreeSpacePath() const { return freeSpacePath_; }
    // Requests of the slot seen, refused ones included.
    int32_t Count(F::Slot slot) const { return counts_[slot]; }
    // The moves made, as "from -> to".
    const std::vector<std::string>& Moves() const { return moves_; }

private:
    static FaultLayer*& Current() {
        static FaultLayer* current = nullptr;
        return current;
    }
    static bool Handle(F::LayerCell* cursor, F::FileRequest* request) {
        FaultLayer* self = Current();
        const auto slot = F::Slot(request->operation / 4);
        if (self && slot < F::SlotCount) {
            const std::string path = request->path ? request->path : "";
            if (slot == F::SlotGetFreeSpace && self->answerFreeSpace_) {
                self->freeSpacePath_ = path;
                request->offset = std::int64_t(self->freeSpace_);
                return true;
            }
            const bool counted = slot == F::SlotMove || slot == F::SlotDelete ||
                                 slot == F::SlotRemoveDirectory || slot == F::SlotCreateDirectory ||
                                 (slot == F::SlotOpen && (request->mode & F::OpenExisting) == 0);
            if (counted) {
                ++self->counts_[slot];
                if (slot == self->killSlot_ && path.find(self->killContains_) != std::string::npos &&
                    --self->killAt_ == 0)
                    ::raise(SIGKILL);
                for (Rule& rule : self->rules_) {
                    if (rule.slot != slot || rule.times == 0 || path.find(rule.contains) == std::string::npos)
                        continue;
                    if (rule.times > 0) --rule.times;
                    F::SetLastError(F::ErrorBadArgument);
                    return false;
                }
            }
            const bool done = F::DispatchBelow(cursor, request);
            if (done && slot == F::SlotMove)
                self->moves_.push_back(path + " -> " + (request->path2 ? request->path2 : ""));
            return done;
        }
        return F::DispatchBelow(cursor, request);
    }
    static const F::OperationTable& Table() {
        static const F::OperationTable table = [] {
            F::OperationTable t{};
            for (auto& entry : t.entries) entry = &FaultLayer::Handle;
            return t;
        }();
        return table;
    }

    std::vector<Rule> rules_;
    int32_t counts_[F::SlotCount] = {};
    F::Slot killSlot_ = F::SlotCount;
    int32_t killAt_ = 0;
    std::string killContains_;
    std::vector<std::string> moves_;
    bool answerFreeSpace_ = false;
    uint64_t freeSpace_ = 0;
    std::string freeSpacePath_;
};

// Answers every administrator command with one result and records it; "Done"
// carries the command out with plain system calls (below the fault layer).
class ElevationRecorder : public InstallerElevation {
public:
    explicit ElevationRecorder(ElevationResult answer) : answer_(answer) { SetInstallerElevation(this); }
    ~ElevationRecorder() override { SetInstallerElevation(nullptr); }

    ElevationResult Run(const std::string& command, const std::string& path) override {
        commands.push_back(command + " " + path);
        if (answer_ == ElevationResult::Done) {
            if (command == "create_folder") ::mkdir(path.c_str(), 0755);
            if (command == "delete_folder") F::RemoveDirectoryAndContents(path.c_str(), true);
        }
        return answer_;
    }
    ElevationResult RunOnTwo(const std::string& command, const std::string& path,
                             const std::string& target) override {
        commands.push_back(command + " " + path + " " + target);
        if (answer_ == ElevationResult::Done) ::rename(path.c_str(), target.c_str());
        return answer_;
    }
    void RegisterInstallRoots(const std::vector<std::string>& folders) override {
        for (const std::string& f : folders) commands.push_back("register " + f);
    }

    std::vector<std::string> commands;

private:
    ElevationResult answer_;
};

// A clock that moves only when the journal sleeps.
inline void UseFakeClock(ConflictManager& manager, uint64_t* now, std::vector<uint32_t>* sleeps) {
    manager.GetEnvironment().nowMs = [now] { return *now; };
    manager.GetEnvironment().sleepMs = [now, sleeps](uint32_t ms) {
        *now += ms;
        if (sleeps) sleeps->push_back(ms);
    };
}

}  // namespace installer_test
