// JSON texts reach the Agent from any local client: parsing must fail
// cleanly, and whatever parses must survive a write and a second parse.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Shared/Json/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Json::Element e;
    if (!Json::Parse(text, e)) return 0;
    Json::Element again;
    if (!Json::Parse(Json::Write(e), again)) std::abort();
    return 0;
}
