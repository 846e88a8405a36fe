// What a client reads from whatever answers on the Agent's port or pipe: the status reply scanned
// as text (quoted values under any key and field size, the process id) and the pipe reply read by
// the client dispatcher in pieces of any size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzInput.h"
#include "Shared/LocalAgent/AsyncStatusCheckImpl.h"
#include "Shared/LocalAgent/PipeClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    Fuzz::Input in(data, size);
    const uint8_t fieldSize = in.Take<uint8_t>();
    const uint16_t step = in.Take<uint16_t>();
    const std::string key = in.TakeLine();
    const std::string rest(in.Rest());

    char field[256];
    const size_t limit = size_t(fieldSize % 64) + 1;
    std::memset(field, 'z', sizeof field);
    if (Agent::FindQuotedValue(rest, key.c_str(), field, limit)) {
        // The value and its zero stay inside the field it was given.
        if (std::strlen(field) + 1 > limit) __builtin_trap();
        for (size_t i = limit; i < sizeof field; ++i)
            if (field[i] != 'z') __builtin_trap();
    }
    for (const char* name : {"version", "authorization", "type"}) {
        char value[33];
        Agent::FindQuotedValue(rest, name, value, sizeof value);
    }
    int32_t pid = 0;
    Agent::FindPidValue(rest, &pid);

    Transport::Response response;
    Transport::ClientDispatcher client(&response, "fuzz", nullptr);
    const size_t piece = size_t(step % 512) + 1;
    size_t at = 0;
    do {
        const size_t n = std::min(piece, rest.size() - at);
        client.OnData(reinterpret_cast<const uint8_t*>(rest.data() + at), uint32_t(n), at + n == rest.size());
        at += n;
    } while (at < rest.size());
    if (client.IsRunning()) __builtin_trap();  // the last piece always ends the exchange
    if (client.Answered() != (rest.size() >= 4)) __builtin_trap();
    if (client.Answered() && size_t(response.body.count) + 4 > rest.size()) __builtin_trap();
    return 0;
}
