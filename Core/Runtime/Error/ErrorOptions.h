// The options of error processing, registered as configuration variables while the error tables
// live: "noprompt", "nobug", "autobug" and "buginfo"; and the error state's two paths.
#pragma once

#include <cstdint>

#include "Core/Runtime/Config/Variables.h"

class CPath;

// The error tables' start: the options, then the code names (ErrorNamesInit). The shutdown frees
// the names, then the options.
void ErrorTableInit();
void ErrorTableShutdown();

// Registers the options and makes the paths; the state counts as initialised from its end.
void ErrorOptionsInit();
// Clears the initialised flag first, then frees the paths and unregisters the options.
void ErrorOptionsShutdown();
bool ErrorStateInitialized();

// True only while "nobug" is registered and not 0.
bool ErrorOptionNoBug();
// True only while "autobug" is registered and not 0.
bool IsAutomatedTestRun();
// The text of "buginfo" while it is registered, else the empty text.
const char* ErrorOptionBugInfo();

// The option variables while registered (null otherwise); for whatever sets them.
CVariableT<int32_t>* ErrorOptionVariable(const char* name);
CVariableT<CString>* ErrorOptionBugInfoVariable();

// The folder that holds the issue reporter (empty: the default), and the path of the error being
// processed. Null while the state does not exist.
CPath* ErrorReporterFolder();
CPath* ErrorCurrentPath();
