/*
 * Holds the error options and two paths in one heap block, published through a single atomic
 * pointer. ErrorOptionsInit builds the block before storing the pointer, and the option and path
 * getters load that pointer once per call, answering false, empty text or null when there is no
 * block. Shutdown takes the pointer away before it destroys the block.
 */
#include "Core/Runtime/Error/ErrorOptions.h"

#include <strings.h>

#include <atomic>
#include <cstring>
#include <new>

#include "Core/Basics/Error/ErrorCodes.h"
#include "Core/Basics/Memory/Mem.h"
#include "Core/Basics/Path/CPath.h"

namespace {

constexpr uint16_t kOptionFlags = 0x4E;

// Member order matters: destruction runs backwards, so the paths go before the options.
struct ErrorState {
    CVariableT<int32_t> noPrompt{"noprompt", 0, kOptionFlags};
    CVariableT<int32_t> noBug{"nobug", 0, kOptionFlags};
    CVariableT<int32_t> autoBug{"autobug", 0, kOptionFlags};
    CVariableT<CString> bugInfo{"buginfo", CString(), kOptionFlags};
    CPath reporterFolder;
    CPath currentPath;
};

// Read by error processing on any thread, also while another one is shutting the Core down.
std::atomic<ErrorState*> g_state{nullptr};
std::atomic<bool> g_initialized{false};

bool IsRegistered(const CVariable& variable) {
    return (variable.Flags() & CVariable::kRegistered) != 0;
}

}  // namespace

void ErrorTableInit() {
    ErrorOptionsInit();
    ErrorNamesInit();
}

void ErrorTableShutdown() {
    ErrorNamesShutdown();
    ErrorOptionsShutdown();
}

void ErrorOptionsInit() {
    // A repeated call keeps the existing block and its values.
    if (g_state.load() != nullptr) return;
    void* memory = MemAlloc(sizeof(ErrorState), kMemZeroFill);
    // Built in place in MemAlloc memory, so shutdown must pair an explicit destructor call with
    // MemFree; delete would not match.
    g_state.store(new (memory) ErrorState);
    g_initialized.store(true);
}

void ErrorOptionsShutdown() {
    g_initialized.store(false);
    // Fetches and clears in one step, so a second shutdown gets null and frees nothing twice.
    ErrorState* state = g_state.exchange(nullptr);
    if (state == nullptr) return;
    state->~ErrorState();  // the members go in reverse: buginfo, autobug, nobug, noprompt
    MemFree(state);
}

bool ErrorStateInitialized() {
    return g_initialized.load();
}

bool ErrorOptionNoBug() {
    const ErrorState* state = g_state.load();
    return state != nullptr && IsRegistered(state->noBug) && state->noBug.Value() != 0;
}

bool IsAutomatedTestRun() {
    const ErrorState* state = g_state.load();
    return state != nullptr && IsRegistered(state->autoBug) && state->autoBug.Value() != 0;
}

const char* ErrorOptionBugInfo() {
    const ErrorState* state = g_state.load();
    if (state == nullptr || !IsRegistered(state->bugInfo)) return "";
    return state->bugInfo.Value().Text();
}

CVariableT<int32_t>* ErrorOptionVariable(const char* name) {
    ErrorState* state = g_state.load();
    if (state == nullptr || name == nullptr) return nullptr;
    // Case is ignored: "NoBug" finds nobug. "buginfo" yields null here because it holds text, not
    // an int32_t.
    for (CVariableT<int32_t>* option : {&state->noPrompt, &state->noBug, &state->autoBug})
        if (strcasecmp(option->Name().Text(), name) == 0) return option;
    return nullptr;
}

CVariableT<CString>* ErrorOptionBugInfoVariable() {
    ErrorState* state = g_state.load();
    return state ? &state->bugInfo : nullptr;
}

// The result points into the block, so it must not be used after ErrorOptionsShutdown.
CPath* ErrorReporterFolder() {
    ErrorState* state = g_state.load();
    return state ? &state->reporterFolder : nullptr;
}

CPath* ErrorCurrentPath() {
    ErrorState* state = g_state.load();
    return state ? &state->currentPath : nullptr;
}
