// The reader of the tagged report file the game writes beside its error log: line pairs "<Key> value"
// and blocks "<Key:>" ... "<:Key>".
#pragma once

#include <cstddef>
#include <cstdint>

class CReport;

// A tagged file larger than this is not read.
inline constexpr uint64_t kMaxTaggedReportSize = 64ull << 20;

// Finds the next pair at or after `cursor`; key and value point into the buffer. False at `end`
// (key null, lengths 0) and for a block whose closing line is missing.
bool ParseKeyValuePair(const char*& cursor, const char* end, const char*& key, size_t& keyLength,
                       const char*& value, size_t& valueLength, bool& isBlock);

// Every pair of the bytes, each value without the CR and LF at its end and then at its start,
// appended to the report. The number of pairs added.
size_t AddTaggedPairs(CReport& report, const char* data, size_t size);

// What reading the tagged report file gave.
enum class TaggedFileStatus {
    kRead,        // its pairs were added
    kEmpty,       // a regular file of no bytes
    kCannotRead,  // missing, or it could not be opened or read
    kNotAFile,    // a link, FIFO, device or folder: not opened for reading
    kTooLarge,    // above kMaxTaggedReportSize
};

// Reads the whole file into the report. Only a regular file named by the path itself is read: a
// link planted in its place could otherwise have any of the user's files sent, unseen with -auto.
// Nothing is added unless the status is kRead.
TaggedFileStatus ReadTaggedReportFile(CReport& report, const char* path);
