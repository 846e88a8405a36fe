/*
 * Keeps the rules object of the current run in one process-wide slot and passes halt requests on
 * to the installer engine.
 */
#include "Agent/AgentInstaller/Source/ProductRules.h"

#include "Agent/AgentInstaller/Source/InstallerEngine.h"
#include "Agent/AgentInstaller/Source/SymbolTable.h"

namespace {
std::unique_ptr<BaseProductSpecific>& Current() {
    // Built on first use and null until set.
    static std::unique_ptr<BaseProductSpecific> specifics;
    return specifics;
}
}  // namespace

std::string BaseProductSpecific::GetDisplayName() {
    return GetInstallerProductData().Expand("{DisplayProductName}");
}

void BaseProductSpecific::RequestHalt() {
    GetInstallerEngine().RequestHalt();
}

bool BaseProductSpecific::IsHaltRequested() {
    return GetInstallerEngine().IsHaltRequested();
}

BaseProductSpecific* GetProductSpecifics() {
    return Current().get();
}

// Takes ownership and destroys the previous object, which invalidates pointers from
// GetProductSpecifics.
void SetProductSpecifics(std::unique_ptr<BaseProductSpecific> specifics) {
    Current() = std::move(specifics);
}
