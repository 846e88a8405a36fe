// A blueprint names one component (program code, component code) and holds the locators tried,
// in order, to find it. Blueprints own their locators and are used by one thread at a time.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "Packages/Version/ComponentLocator.h"

namespace Version {

class ComponentBlueprint {
public:
    using Locator = std::unique_ptr<ComponentLocator>;

    // Keeps, in argument order, every non-null locator that is valid; the others are dropped.
    ComponentBlueprint(FourCC program, FourCC component, Locator l1 = {}, Locator l2 = {}, Locator l3 = {},
                       Locator l4 = {}, Locator l5 = {}, Locator l6 = {});
    // Copies both codes and clones every locator in order.
    ComponentBlueprint(const ComponentBlueprint& other);
    ComponentBlueprint& operator=(const ComponentBlueprint& other);
    ComponentBlueprint(ComponentBlueprint&&) = default;
    ComponentBlueprint& operator=(ComponentBlueprint&&) = default;
    virtual ~ComponentBlueprint() = default;

    // Appends (or puts in front) the locator when it is non-null and valid; always true.
    bool AddLocator(Locator locator);
    bool AddLocatorFront(Locator locator);

    // The first record, over the locators in order, whose codes equal the blueprint's; null and
    // false when none yields one.
    bool FindComponent(std::unique_ptr<ComponentRecord>* record) const;

    const FourCC& program() const { return program_; }
    const FourCC& component() const { return component_; }
    const std::deque<Locator>& locators() const { return locators_; }

private:
    FourCC program_;
    FourCC component_;
    std::deque<Locator> locators_;
};

// What a product table fills: blueprints it created, owned by the list.
using ComponentBlueprints = std::vector<std::unique_ptr<ComponentBlueprint>>;

}  // namespace Version
