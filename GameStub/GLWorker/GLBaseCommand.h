#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

class GLBaseCommand;

// Names compare ignoring case, as the engine's tools write them either way.
struct GLNameLess {
    bool operator()(std::string const& a, std::string const& b) const;
};

// Every command, by index (its position) and by name.
class GLCommandRegistry {
public:
    static GLCommandRegistry& Global();

    GLBaseCommand* ByIndex(uint32_t index) const {
        return index < commands.size() ? commands[index] : nullptr;
    }
    GLBaseCommand* ByName(std::string const& name) const;
    void Unlist(GLBaseCommand& command);

    std::vector<GLBaseCommand*> commands;
    std::map<std::string, GLBaseCommand*, GLNameLess> names;
};

// One object per command type. Records in the queue start with `index`; the worker finds the
// object by it and lets it execute the rest.
class GLBaseCommand {
public:
    GLBaseCommand(char const* name, bool synchronous, bool blankLineAfter);
    GLBaseCommand(GLCommandRegistry& registry, char const* name, bool synchronous, bool blankLineAfter);

    virtual void Replay(uint8_t*& /*cursor*/) {}
    virtual uint32_t PrintQueued(uint8_t* block) = 0;
    virtual uint32_t PrintRecorded(uint8_t* block) = 0;
    virtual uint32_t QueuedSize(uint8_t const* block) = 0;
    virtual uint32_t RecordedSize(uint8_t const* block) = 0;
    virtual void Execute() = 0;
    virtual bool ParseText(char*& cursor) = 0;
    // Where the command keeps its implementation cell, for the binding code; null for a command
    // without one.
    virtual void* const** ImplementationCell() { return nullptr; }

    int32_t index;
    char const* name;
    bool synchronous;
    bool listed;
    bool replayable;
    bool blankLineAfter;

protected:
    ~GLBaseCommand() = default;
};

// The calling thread's trace stream (none unless a caller installs one) and the flag each print
// holds while it writes.
std::ostream* GLTraceStream();
void GLSetTraceStream(std::ostream* stream);
bool GLTracePrinting();
void GLSetTracePrinting(bool printing);
