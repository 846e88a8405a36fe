#include "Agent/AgentInstaller/Source/Jobs/InstallerJobSetup.h"

#include "Agent/AgentInstaller/Source/Jobs/InstallerJobController.h"
#include "Agent/AgentInstaller/Source/Jobs/PatchWorkOrders.h"

void PrepareInstallerJobs() {
    RegisterTransformWorkOrders();
    InstallerJobController& controller = GetInstallerJobController();
    controller.CreatePools();
    controller.SetQueueLimits(InstallerJobController::kLowWaterMark, InstallerJobController::kHighWaterMark);
    ConnectInstallerJobController(controller);
}
