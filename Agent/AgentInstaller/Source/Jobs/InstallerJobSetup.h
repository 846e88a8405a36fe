// The start of the installer's job system before an installation: the process's controller, the
// executor's waits and the transforming work orders, which all sit below it.
#pragma once

// Before an installation's first work order: creates (or resets) the process controller's pools,
// points the executor's waits at it and hands the transforming builders to the repack converters.
void PrepareInstallerJobs();
