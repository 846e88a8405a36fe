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

// Reads the whole file (at most kMaxTaggedReportSize bytes) into the report; false when it cannot
// be read or is too large (nothing is added then).
bool ReadTaggedReportFile(CReport& report, const char* path);
