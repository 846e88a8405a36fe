#include "Platform/CoreServices/VolumeParameters.h"

#include <sys/vfs.h>

#include <cerrno>
#include <mutex>

namespace Vexmoor::Platform::CoreServices {
namespace {

std::mutex g_lock;
VolumeParametersAnswer g_answer;

}  // namespace

int GetVolumeParameters(const char* path, VolumeParameters* out) {
    VolumeParametersAnswer answer;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        answer = g_answer;
    }
    VolumeParameters parameters;
    int result = 0;
    if (answer) {
        result = answer(path ? path : "", &parameters);
    } else {
        struct statfs st {};
        // A readable volume reports no extended attribute this platform has a use for.
        if (!path || ::statfs(path, &st) != 0) result = path ? errno : EINVAL;
    }
    if (result == 0 && out) *out = parameters;
    return result;
}

void SetVolumeParametersAnswer(VolumeParametersAnswer answer) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_answer = std::move(answer);
}

}  // namespace Vexmoor::Platform::CoreServices
