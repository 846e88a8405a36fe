// Every case of the GL layer's tests starts from a clean layer: the context the layer believes
// current, the current device and the texture manager are process-wide, and a case that left them
// set (or a case's fixture that ended early) would steer the next one, in any order of the cases.
#include <gtest/gtest.h>

#include "GameStub/GL/GLContextWrapper.h"
#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/GLTextureManager.h"

namespace {

class CleanLayerState : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        GLContextWrapper::BelievedCurrent() = nullptr;
        GLDevice::Current() = nullptr;
        GLTextureManager::Use(nullptr);
    }
};

const bool gInstalled = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new CleanLayerState);
    return true;
}();

}  // namespace
