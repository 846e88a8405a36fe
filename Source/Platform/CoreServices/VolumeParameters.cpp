/*
 * Runs three queries in order and stops at the first failure, asking either the system or an
 * installed answer function held in a mutex-guarded global. Results gather in locals and reach the
 * caller at the end, so a failure leaves *out untouched and a success leaves *failed untouched.
 */
#include "Platform/CoreServices/VolumeParameters.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace Vexmoor::Platform::CoreServices {
namespace {

std::mutex g_lock;
VolumeParametersAnswer g_answer;

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

int GetVolumeParameters(const char* path, VolumeParameters* out, VolumeQuery* failed) {
    VolumeParametersAnswer answer;
    {
        // Copied so that the function runs outside the lock; an answer that called
        // SetVolumeParametersAnswer would otherwise block on the mutex its own thread holds.
        std::lock_guard<std::mutex> guard(g_lock);
        answer = g_answer;
    }
    VolumeParameters parameters;
    VolumeQuery query = VolumeQuery::kPathReference;
    int result = 0;
    if (answer) {
        for (VolumeQuery q :
             {VolumeQuery::kPathReference, VolumeQuery::kCatalogInfo, VolumeQuery::kVolumeParameters}) {
            query = q;
            result = answer(q, path ? path : "", q == VolumeQuery::kVolumeParameters ? &parameters : nullptr);
            if (result) break;
        }
    } else if (!path) {
        result = EINVAL;
    } else {
        Descriptor folder;
        struct stat info {};
        struct statfs volume {};
        // O_PATH takes a reference without needing read permission on the folder, and is enough
        // for fstat and fstatfs.
        folder.fd = ::open(path, O_PATH | O_CLOEXEC);
        if (folder.fd < 0) {
            result = errno;
        } else if (query = VolumeQuery::kCatalogInfo; ::fstat(folder.fd, &info) != 0) {
            // `query` was advanced in the condition before the call ran, so it already names this
            // step.
            result = errno;
        } else if (query = VolumeQuery::kVolumeParameters; ::fstatfs(folder.fd, &volume) != 0) {
            result = errno;
        }
        // A readable volume reports no extended attribute this platform has a use for.
    }
    if (result == 0 && out) *out = parameters;
    if (result != 0 && failed) *failed = query;
    return result;
}

void SetVolumeParametersAnswer(VolumeParametersAnswer answer) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_answer = std::move(answer);
}

}  // namespace Vexmoor::Platform::CoreServices
