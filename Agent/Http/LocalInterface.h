// The Agent's local transport: which port the HTTP server takes, the port file "Agent.dat" in
// the root folder that tells clients the port, and the handler that passes requests on to the
// resource tree.
#pragma once

#include <cstdint>
#include <string>

#include "Agent/Http/HttpServer.h"

namespace Agent {

// What the server puts before the resource tree: the handler of whole requests and the check of
// their heads. The process level hands in its authorisation gate, configured before the start.
struct LocalInterfaceGate {
    HttpHandler handler = nullptr;
    HttpHeadGate head = nullptr;
};

// Port asked for (0: the one in "Agent.dat", a stored 1119 passed over), else 1120, else the
// lowest free port of 6881-6999. On success *port holds the bound port and "Agent.dat" records it.
bool StartLocalInterface(int32_t* port, bool loopbackOnly, int32_t authorisationMode,
                         const LocalInterfaceGate& gate);
// True when a server was running.
bool StopLocalInterface();
// The bound port, or -1 when no server runs.
int32_t GetHttpServerPort();
// The port "Agent.dat" held at start when the Agent had to take another one (or none runs); else 0.
int32_t GetReplacedPort();
int32_t GetAuthorisationMode();

std::string GetPortFilePath();
// Not written by an Agent with a parent port.
void WritePortFile(int32_t port);
// The decimal value at the start of the file; *port unchanged when there is none. Returns *port.
int32_t ReadPortFile(int32_t* port);

// The handler the HTTP server calls: the request becomes a resource request for the tree.
bool HandleHttpRequest(HttpRequest& request, HttpResponse& response);

}  // namespace Agent
