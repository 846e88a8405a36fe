#include "Agent/Json/JsonAccess.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Resources/Resource.h"

namespace Agent {

bool BaseRootResource::GetUid(const ::Json::Object& request, std::string* out) {
    if (Json::GetString(request, "uid", out)) return true;
    LogOut(kAgentLog, "failed to find unique identifier");
    return false;
}

}  // namespace Agent
