// One request of the launcher to the Agent as the back end queues it: what kind of work, its
// named parameters and the product it concerns.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Kestrin {

struct Command {
    int32_t type = 0;  // the command type number
    std::map<std::string, std::string> params;
    std::string uid;      // the product's uid
    bool failed = false;  // set by the back end when the command's request failed
};

}  // namespace Kestrin
