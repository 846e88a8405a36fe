#include "GameStub/GL/GLLayerStart.h"

#include <cstdlib>
#include <mutex>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/GLRendererInfo.h"
#include "GameStub/GLCommands/GLRegisterCommands.h"
#include "GameStub/GLWorker/GLConstants.h"
#include "GameStub/GLWorker/GLWorker.h"
#include "GameStub/Shell/GLLayerView.h"

void GLLayerStart() {
    static std::once_flag once;
    std::call_once(once, [] {
        GLWorker::Global().Start();
        // Registered after the Core's own release, so it runs first: the worker's last records
        // may still use the Core.
        std::atexit([] { GLWorker::Global().Shutdown(); });
        GLRegisterGlobalCommands();
        GLBuildConstantNames();
        // A machine without a renderer keeps the record's zeros; the stub runs on.
        GLProbeRenderer(GLRenderer(), kGLMainDisplay);
        GLJoinShellViews();
    });
}

void GLJoinShellViews() {
    GLViewDeviceFunctions functions;
    functions.present = [] {
        if (GLDevice* device = GLDevice::Current()) device->Present();
    };
    functions.beginLiveResize = [] {
        if (GLDevice* device = GLDevice::Current()) device->BeginLiveResize();
    };
    functions.endLiveResize = [] {
        if (GLDevice* device = GLDevice::Current()) device->EndLiveResize();
    };
    SetGLViewDeviceFunctions(functions);
}
