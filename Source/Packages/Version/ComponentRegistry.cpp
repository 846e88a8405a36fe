#include "Packages/Version/ComponentRegistry.h"

#include "Packages/Version/ProductTables.h"

namespace Version {
namespace {

ComponentRegistry* g_registry = nullptr;

}  // namespace

ComponentRegistry::ComponentRegistry(int32_t productIndex) : productIndex_(productIndex) {
    Refill();
}

ComponentRegistry* ComponentRegistry::Get(int32_t productIndex) {
    if (!g_registry) g_registry = new ComponentRegistry(productIndex);
    return g_registry;
}

void ComponentRegistry::Destroy() {
    delete g_registry;
    g_registry = nullptr;
}

void ComponentRegistry::Refill() {
    Vexmoor::Lock::ScopedLock hold(lock_);
    blueprints_.clear();
    ComponentBlueprints table;
    if (ProductTable fill = GetProductTable(productIndex_)) fill(productIndex_, table);
    for (const auto& blueprint : table) {
        Vexmoor::Lock::ScopedLock again(lock_);
        blueprints_.push_back(*blueprint);
    }
}

bool ComponentRegistry::FindComponent(const ComponentBlueprint& blueprint,
                                      std::unique_ptr<ComponentRecord>* record) {
    record->reset();
    Vexmoor::Lock::ScopedLock hold(lock_);
    return blueprint.FindComponent(record);
}

bool ComponentRegistry::Find(const char* program, const char* component,
                             std::unique_ptr<ComponentRecord>* record) {
    if (!record) return false;
    record->reset();
    const FourCC programCode(program);
    const FourCC componentCode(component);
    Vexmoor::Lock::ScopedLock hold(lock_);
    for (const ComponentBlueprint& blueprint : blueprints_) {
        if (!(blueprint.program() == programCode) || !(blueprint.component() == componentCode)) continue;
        if (FindComponent(blueprint, record) && (*record)->program == programCode &&
            (*record)->component == componentCode)
            return true;
        record->reset();
    }
    return false;
}

bool ComponentRegistry::IsInstalled(const char* program, const char* component) {
    std::unique_ptr<ComponentRecord> record;
    return Find(program, component, &record);
}

bool ComponentRegistry::CollectComponents(std::vector<ComponentRecord>* records) {
    Vexmoor::Lock::ScopedLock hold(lock_);
    records->clear();
    bool any = false;
    for (const ComponentBlueprint& blueprint : blueprints_) {
        std::unique_ptr<ComponentRecord> found;
        if (!FindComponent(blueprint, &found)) continue;
        records->push_back(*found);
        any = true;
    }
    return any;
}

std::string ComponentRegistry::GetProgramCode() const {
    return GetProductProgramCode(productIndex_);
}

std::vector<ComponentBlueprint> ComponentRegistry::Blueprints() {
    Vexmoor::Lock::ScopedLock hold(lock_);
    return blueprints_;
}

}  // namespace Version
