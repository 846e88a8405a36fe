/*
 * Registers each command object as it is constructed, giving it its list position as index and an
 * entry under its name, and keeps the trace settings. The order of construction therefore decides
 * which index a command's records carry. The trace stream and the printing flag are thread-local,
 * so a thread sees only what it set itself.
 */
#include "GameStub/GLWorker/GLBaseCommand.h"

#include <strings.h>

bool GLNameLess::operator()(std::string const& a, std::string const& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

GLCommandRegistry& GLCommandRegistry::Global() {
    static GLCommandRegistry registry;
    return registry;
}

GLBaseCommand* GLCommandRegistry::ByName(std::string const& name) const {
    auto it = names.find(name);
    return it == names.end() ? nullptr : it->second;
}

void GLCommandRegistry::Unlist(GLBaseCommand& command) {
    // The entry goes only while it still points at this command, as a later one may have taken the
    // name. The command stays in the list, so ByIndex keeps finding it.
    auto it = names.find(command.name);
    if (it != names.end() && it->second == &command) names.erase(it);
    command.listed = false;
}

GLBaseCommand::GLBaseCommand(char const* name, bool synchronous, bool blankLineAfter)
    : GLBaseCommand(GLCommandRegistry::Global(), name, synchronous, blankLineAfter) {}

GLBaseCommand::GLBaseCommand(GLCommandRegistry& registry, char const* name, bool synchronous,
                             bool blankLineAfter)
    : index(static_cast<int32_t>(registry.commands.size())),
      name(name),
      synchronous(synchronous),
      listed(true),
      replayable(true),
      blankLineAfter(blankLineAfter) {
    registry.commands.push_back(this);
    // A later equal name takes the entry over; the earlier command keeps its index.
    registry.names[name] = this;
}

namespace {
struct TraceHolder {
    std::ostream* stream = nullptr;
};
thread_local TraceHolder tTrace;
thread_local bool tPrinting = false;
}  // namespace

std::ostream* GLTraceStream() {
    return tTrace.stream;
}
void GLSetTraceStream(std::ostream* stream) {
    tTrace.stream = stream;
}
bool GLTracePrinting() {
    return tPrinting;
}
void GLSetTracePrinting(bool printing) {
    tPrinting = printing;
}
