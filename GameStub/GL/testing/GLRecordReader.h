#pragma once

// Reads back what the layer recorded, so that recording cases need no GL: each record of a
// worker's open write chunk by its command index and size, as a name, its argument bytes and the
// command's own trace line.

#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "GameStub/GLCommands/GLKinds.h"
#include "GameStub/GLWorker/GLWorker.h"

struct GLDecodedRecord {
    std::string name;
    std::vector<uint8_t> args;
    std::string line;  // "name(arg, arg)" as the command prints its queued block

    template <class T>
    T At(size_t offset) const {
        return GLLoad<T>(args.data() + offset);
    }
};

// The records of the open write chunk from byte `from` on.
inline std::vector<GLDecodedRecord> GLDecodeRecords(GLWorker& worker, uint32_t from = 0) {
    std::vector<GLDecodedRecord> records;
    GLWorker::Chunk* chunk = worker.WriteChunk();
    if (!chunk) return records;
    uint32_t at = from;
    while (at < chunk->used) {
        uint32_t const index = GLLoad<uint32_t>(chunk->base + at);
        GLBaseCommand* command = worker.Registry().ByIndex(index);
        GLDecodedRecord record;
        record.name = command ? command->name : "?";
        if (!command) {
            records.push_back(record);
            break;
        }
        uint32_t const size = command->QueuedSize(chunk->base + at + 4);
        record.args.assign(chunk->base + at + 4, chunk->base + at + 4 + size);
        // The trace fills inline pointers: print a copy, never the queue itself.
        std::vector<uint8_t> copy = record.args;
        copy.resize(copy.size() + 16);
        std::ostringstream out;
        std::ostream* previous = GLTraceStream();
        GLSetTraceStream(&out);
        command->PrintQueued(copy.data());
        GLSetTraceStream(previous);
        record.line = out.str();
        while (!record.line.empty() && (record.line.back() == '\n' || record.line.back() == ' '))
            record.line.pop_back();
        records.push_back(std::move(record));
        at += 4 + size;
    }
    return records;
}

// Where the next record will start, for decoding only what comes after.
inline uint32_t GLRecordMark(GLWorker& worker) {
    GLWorker::Chunk* chunk = worker.WriteChunk();
    return chunk ? chunk->used : 0;
}

// For a worker that is not running: the records so far, then the chunk is handed away unrun, so
// the next call starts empty.
inline std::vector<GLDecodedRecord> GLTakeRecords(GLWorker& worker) {
    std::vector<GLDecodedRecord> records = GLDecodeRecords(worker);
    if (worker.WriteChunk()) worker.Flush();
    return records;
}

inline std::vector<std::string> GLLines(std::vector<GLDecodedRecord> const& records) {
    std::vector<std::string> lines;
    for (GLDecodedRecord const& r : records) lines.push_back(r.line);
    return lines;
}

// The line a command with these integer arguments prints.
inline std::string GLLine(char const* name, std::initializer_list<long long> args = {}) {
    std::string line = std::string(name) + "(";
    bool first = true;
    for (long long a : args) {
        if (!first) line += ", ";
        line += std::to_string(a);
        first = false;
    }
    return line + ")";
}
