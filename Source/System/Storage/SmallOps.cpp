#include "System/Storage/SmallOps.h"

#include <mutex>

namespace Vexmoor::Util {
namespace {

std::mutex g_repeatLock;
bool g_suppressed = false;
bool g_remembered = false;
int32_t g_pair[2] = {};

}  // namespace

void SetRepeatSuppressed(bool suppressed) {
    std::lock_guard<std::mutex> lock(g_repeatLock);
    g_suppressed = suppressed;
}

bool IsRepeat(const int32_t* record) {
    std::lock_guard<std::mutex> lock(g_repeatLock);
    if (g_suppressed || !record) return false;
    if (g_remembered && g_pair[0] == record[1] && g_pair[1] == record[3]) return true;
    g_pair[0] = record[1];
    g_pair[1] = record[3];
    g_remembered = true;
    return false;
}

}  // namespace Vexmoor::Util
