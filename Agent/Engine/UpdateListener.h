// What a component of an update chain reports: how far it got, in sections. Every call names
// the reporting source (1 installer task, 2 loose-file patcher, 3 download component, 4 archive
// patcher).
#pragma once

#include <cstdint>
#include <vector>

namespace Agent {

class UpdateListener {
public:
    virtual ~UpdateListener() = default;
    // code lies in 2100 .. 2700: the component's work has failed.
    virtual void OnError(int32_t source, int32_t code) = 0;
    // A warning code (800 .. 809) while the work goes on; 0 clears it.
    virtual void OnImpediment(int32_t source, int32_t code) = 0;
    // Bytes of the section done so far.
    virtual void OnProgress(int32_t source, int32_t section, int64_t progress) = 0;
    // The sizes of the sections still to do and the expected speed in bytes per second.
    virtual void OnInitialized(int32_t source, const std::vector<int64_t>& sections, double speed) = 0;
    virtual void OnSectionComplete(int32_t source, int32_t section) = 0;
    virtual void OnComplete(int32_t source) = 0;
};

}  // namespace Agent
