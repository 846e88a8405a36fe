// The start-up anchor of one unit, which the build puts first into every unit of the Core and of
// the stub: the unit's first static object starts the Core, so that no other static object of the
// unit runs before it, and its release at exit comes after theirs. It does so only in a program
// that holds the stub's allocation operators (which define CoreUnitAnchorStart); in any other
// program, such as the rooms' test programs, it does nothing.
#pragma once

extern "C" void CoreUnitAnchorStart() __attribute__((weak));

namespace {

struct CoreUnitAnchor {
    CoreUnitAnchor() {
        if (&CoreUnitAnchorStart != nullptr) CoreUnitAnchorStart();
    }
};
[[maybe_unused]] CoreUnitAnchor g_coreUnitAnchor;

}  // namespace
