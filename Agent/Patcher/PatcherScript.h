// A test seam of the patchers: a script source installed by a test build answers, per run, what
// the patcher reports instead of doing its work (thresholds, progress, errors, a hold until
// cancelled). Without a source, or when it declines a run, the patcher does its real work.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Agent {

// What a scripted run reports, in this order: (after a hold until cancelled) an error or nothing
// at all, else an impediment, the thresholds, the progress values, the files-need-patching call,
// then completion.
struct PatcherScript {
    bool failStart = false;           // Start fails
    bool holdUntilCancelled = false;  // nothing is reported before a cancel
    bool silent = false;              // ends without reporting anything
    int32_t error = 0;                // reported through OnError instead of the work
    int32_t impediment = 0;           // reported through OnImpediment before the thresholds
    std::vector<int64_t> thresholds;  // OnInitialized; empty: one section with nothing to patch
    std::vector<int64_t> progress;    // OnProgress values of section 0
    bool needsPatch = false;          // LooseFilePatcher: calls its update-needed callable
};

// Answers the script of a run for (product uid, source number); false: the real run. An empty
// function removes the source.
using PatcherScriptSource =
    std::function<bool(const std::string& uid, int32_t source, PatcherScript* script)>;
void SetPatcherScriptSource(PatcherScriptSource source);
// The installed source's answer for the run.
bool GetPatcherScript(const std::string& uid, int32_t source, PatcherScript* script);

}  // namespace Agent
