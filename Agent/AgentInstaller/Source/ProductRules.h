// The product rules of one installer run. The installer asks this object,
// through its virtual operations, every question whose answer depends on the
// product; the base answers for a plain full install.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/ConflictResolution.h"
#include "Agent/AgentInstaller/Source/InstallerStatus.h"

namespace Version {
class ComponentRegistry;
}

class BaseProductSpecific {
public:
    virtual ~BaseProductSpecific() = default;

    // Adds the product's own conditions after the system ones; the base adds none.
    virtual void SetInstallConditions() {}
    // Whether the elements inside the open "dataset" elements (outermost first) are read.
    virtual bool IsComponentIncluded(const std::vector<std::string>& datasets) {
        (void)datasets;
        return true;
    }
    virtual bool IsStreamingInstall() { return false; }
    // The install log's title: "{DisplayProductName}" of the product data.
    virtual std::string GetDisplayName();
    // The conflict resolution to apply to a path; the base keeps the script's.
    virtual int32_t AdjustConflictResolution(int32_t resolution, const std::string& path) {
        (void)path;
        return resolution;
    }
    // The strategy the journal applies to an existing folder's contents; the
    // base keeps the resolution's own (through AdjustConflictResolution).
    virtual uint32_t AdjustConflictStrategy(const ConflictResolution& resolution, const std::string& path) {
        return uint32_t(AdjustConflictResolution(int32_t(resolution.strategy), path));
    }
    // The product's component registry; the base has none.
    virtual Version::ComponentRegistry* GetComponentRegistry() { return nullptr; }

    // The installer's halt request, unless halting is suppressed.
    static void RequestHalt();
    static bool IsHaltRequested();
};

// The product specifics of the current run, or null between runs.
BaseProductSpecific* GetProductSpecifics();
void SetProductSpecifics(std::unique_ptr<BaseProductSpecific> specifics);
