// Every case of the GL layer's tests starts from a clean layer: the context the layer believes
// current, the current device and the texture manager are process-wide, and a case that left them
// set (or a case's fixture that ended early) would steer the next one, in any order of the cases.
#include <gtest/gtest.h>

#include <vector>

#include "GameStub/GL/GLContextWrapper.h"
#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/GLTextureManager.h"

namespace {

class CleanLayerState : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        GLContextWrapper::BelievedCurrent() = nullptr;
        GLDevice::Current() = nullptr;
        // A manager of the case's own: a texture an earlier case (or an earlier round of the same
        // case) parked would come back already specified, with the OpenGL name of a context that
        // is gone. Parked textures outlive the case, so the managers are kept, never freed.
        static auto* const kept = new std::vector<GLTextureManager*>;
        GLTextureManager::Use(kept->emplace_back(new GLTextureManager));
    }
};

const bool gInstalled = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new CleanLayerState);
    return true;
}();

}  // namespace
