// What a component of an update chain reports: how far it got, in sections. Every call names
// the reporting source (1 installer task, 2 loose-file patcher, 3 download component, 4 archive
// patcher).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Agent {

// The section a progress report is about (the download, installing, patching), by number.
using ReportingStages = int32_t;

class UpdateListener {
public:
    virtual ~UpdateListener() = default;
    // code lies in 2100 .. 2700: the component's work has failed.
    virtual void OnError(int32_t source, int32_t code) = 0;
    // A failure with the words that explain it: the installer engine's message, copied while the
    // component still held the engine (once released, the engine's record belongs to the next
    // run). A listener that keeps no message hears it as OnError.
    virtual void OnErrorWithMessage(int32_t source, int32_t code, const std::string& message) {
        (void)message;
        OnError(source, code);
    }
    // A warning code (800 .. 809) while the work goes on; 0 clears it.
    virtual void OnImpediment(int32_t source, int32_t code) = 0;
    // Bytes of the section done so far.
    virtual void OnProgress(int32_t source, ReportingStages section, int64_t progress) = 0;
    // The sizes of the sections still to do and the expected speed in bytes per second.
    virtual void OnInitialized(int32_t source, const std::vector<int64_t>& sections, double speed) = 0;
    virtual void OnSectionComplete(int32_t source, int32_t section) = 0;
    virtual void OnComplete(int32_t source) = 0;
};

}  // namespace Agent
