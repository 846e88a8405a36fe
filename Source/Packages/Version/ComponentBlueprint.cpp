#include "Packages/Version/ComponentBlueprint.h"

namespace Version {

ComponentBlueprint::ComponentBlueprint(FourCC program, FourCC component, Locator l1, Locator l2, Locator l3,
                                       Locator l4, Locator l5, Locator l6)
    : program_(program), component_(component) {
    for (Locator* l : {&l1, &l2, &l3, &l4, &l5, &l6}) AddLocator(std::move(*l));
}

ComponentBlueprint::ComponentBlueprint(const ComponentBlueprint& other)
    : program_(other.program_), component_(other.component_) {
    for (const Locator& l : other.locators_) locators_.push_back(l->Clone());
}

ComponentBlueprint& ComponentBlueprint::operator=(const ComponentBlueprint& other) {
    if (this == &other) return *this;
    program_ = other.program_;
    component_ = other.component_;
    std::deque<Locator> copies;
    for (const Locator& l : other.locators_) copies.push_back(l->Clone());
    locators_ = std::move(copies);
    return *this;
}

bool ComponentBlueprint::AddLocator(Locator locator) {
    if (locator && locator->IsValid()) locators_.push_back(std::move(locator));
    return true;
}

bool ComponentBlueprint::AddLocatorFront(Locator locator) {
    if (locator && locator->IsValid()) locators_.push_front(std::move(locator));
    return true;
}

bool ComponentBlueprint::FindComponent(std::unique_ptr<ComponentRecord>* record) const {
    record->reset();
    std::vector<ComponentRecord> found;
    for (const Locator& locator : locators_) {
        // A reader that fails may leave the records it made before the failure: not trusted.
        if (!locator->ReadComponents(&found)) continue;
        for (const ComponentRecord& r : found) {
            if (r.program == program_ && r.component == component_) {
                *record = std::make_unique<ComponentRecord>(r);
                return true;
            }
        }
    }
    return false;
}

}  // namespace Version
