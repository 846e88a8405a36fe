/*
 * Hands the composer's data sets, patch URL and product to the data-set selection or the
 * instructions filter, keeping nothing between calls.
 */
#include "Agent/Products/InstallConfigComposer.h"

#include "Agent/Products/GameData.h"
#include "Agent/Products/InstructionsFilter.h"

namespace Agent {

::Json::Object InstallConfigComposer::Compose(const ::Json::Object& source) const {
    return SelectGameData(dataSets_, source);
}

int32_t InstallConfigComposer::ComposeFromInstructions(::Json::Object* out) const {
    int32_t error = 2211;
    // A failed run that sets its code to 0 is reported as 2211, since 0 means success to the
    // caller.
    if (!InstructionsFilter(patchUrl_, product_, dataSets_).Run(out, &error)) return error ? error : 2211;
    return 0;
}

}  // namespace Agent
