// Small shared operations handed out as callbacks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vexmoor::Util {

// A 32-bit value whose top bit is the sign and whose other 31 bits are the magnitude.
inline int64_t SignMagnitudeToInt64(const int32_t* value) {
    const uint32_t bits = uint32_t(*value);
    const int64_t magnitude = int64_t(bits & 0x7FFFFFFFu);
    return (bits & 0x80000000u) ? -magnitude : magnitude;
}

// Stores the larger of *field and value in *field.
inline void KeepMaximum(double* field, double value) {
    if (value > *field) *field = value;
}

// An entry of the 12-byte {key, value, third word} vectors that FindValueById and HasPair walk.
struct IdEntry {
    int32_t key = 0;
    int32_t value = 0;
    int32_t third = 0;
};
struct IdValue {
    int32_t value;
    const IdEntry* next;  // the entry after the match (the vector's end when it was the last)
};
// The value of the first entry whose key matches, with the entry after it; {-1, null} when none.
inline IdValue FindValueById(const std::vector<IdEntry>& holder, int32_t key) {
    for (size_t i = 0; i < holder.size(); ++i)
        if (holder[i].key == key) return {holder[i].value, holder.data() + i + 1};
    return {-1, nullptr};
}
// True when an entry has second word a and third word b.
inline bool HasPair(const std::vector<IdEntry>& holder, int32_t a, int32_t b) {
    for (const IdEntry& e : holder)
        if (e.value == a && e.third == b) return true;
    return false;
}

// A record of small fields ending in a 64-bit field.
struct RangeRecord {
    int32_t first = 0;
    int32_t second = 0;
    int32_t third = 0;
    int64_t last = 0;
};
// Copies the record field by field and returns its 64-bit field.
inline int64_t CopyRangeRecord(const RangeRecord* source, RangeRecord* destination) {
    destination->first = source->first;
    destination->second = source->second;
    destination->third = source->third;
    destination->last = source->last;
    return destination->last;
}

struct DoublePair {
    double first = 0;
    double second = 0;
};
// Stores the second double field; returns the record.
inline DoublePair* SetDouble(DoublePair* record, double value) {
    record->second = value;
    return record;
}

// False while repeats are suppressed; otherwise true when words 1 and 3 of the record equal the
// pair remembered from the previous call, else remembers them and answers false.
bool IsRepeat(const int32_t* record);
void SetRepeatSuppressed(bool suppressed);

// Singly linked nodes with one or two key words, walked by the list helpers below.
template <typename Node>
using NodeFunction = void (*)(void* context, Node* node);
// Calls function (context, node) for every node whose keys equal a and b (no call for a null
// function); true when any node matched.
template <typename Node>
bool ForEachMatching(Node* node, int32_t a, int32_t b, NodeFunction<Node> function, void* context) {
    bool any = false;
    for (; node; node = node->next)
        if (node->key == a && node->secondKey == b) {
            any = true;
            if (function) function(context, node);
        }
    return any;
}
// The one-key form.
template <typename Node>
bool ForEachMatching(Node* node, int32_t key, NodeFunction<Node> function, void* context) {
    bool any = false;
    for (; node; node = node->next)
        if (node->key == key) {
            any = true;
            if (function) function(context, node);
        }
    return any;
}
// Appends every node whose key equals the key; true when any matched.
template <typename Node>
bool CollectMatching(Node* node, int32_t key, std::vector<Node*>* out) {
    bool any = false;
    for (; node; node = node->next)
        if (node->key == key) {
            any = true;
            out->push_back(node);
        }
    return any;
}
template <typename Node>
bool HasMatching(const Node* node, int32_t key) {
    for (; node; node = node->next)
        if (node->key == key) return true;
    return false;
}
template <typename Node>
bool HasMatching(const Node* node, int32_t key, int32_t secondKey) {
    for (; node; node = node->next)
        if (node->key == key && node->secondKey == secondKey) return true;
    return false;
}

// A record's third word as text, the empty text for none.
struct TextRecord {
    int32_t first = 0;
    int32_t second = 0;
    const char* text = nullptr;
};
inline const char* GetThirdText(const TextRecord* record) {
    return record && record->text ? record->text : "";
}
// Fields of a held record: the tenth word (0), a flag byte (0) and the third word as id (-1).
struct HeldRecord {
    int32_t words[10] = {};
    uint8_t flag = 0;
};
inline int32_t GetTenthWord(const HeldRecord* held) {
    return held ? held->words[9] : 0;
}
inline uint8_t GetFlagByte(const HeldRecord* held) {
    return held ? held->flag : 0;
}
inline int32_t GetId(const HeldRecord* held) {
    return held ? held->words[2] : -1;
}
// Stores the held 64-bit value (0 for none); whether it is non-zero.
inline bool GetOffsetPair(const int64_t* held, int64_t* out) {
    *out = held ? *held : 0;
    return *out != 0;
}

// A header record: six words, a seventh, a 64-bit start and end, and an optional sub-record size.
struct HeaderSpan {
    int32_t words[7] = {};
    int64_t start = 0;
    int64_t end = 0;
    const int64_t* subRecordSize = nullptr;
};
// Copies the source's seven words when given, then sets end = start + 24 (+ the sub-record's size).
inline int64_t SetEndAfterHeader(HeaderSpan* record, const HeaderSpan* source) {
    if (source)
        for (int i = 0; i < 7; ++i) record->words[i] = source->words[i];
    record->end = record->start + 24 + (record->subRecordSize ? *record->subRecordSize : 0);
    return record->end;
}

}  // namespace Vexmoor::Util

namespace Vexmoor::String {

// Empties the text when both it and the flag are given; returns the text.
inline std::string* ClearIf(const void* /*ignored*/, std::string* text, const void* flag) {
    if (text && flag) text->clear();
    return text;
}
// A count of blanks and a text to append after them.
struct PadRecord {
    int32_t blanks = 0;
    const char* text = nullptr;
};
inline std::string& AppendPadded(std::string& output, const PadRecord& pad) {
    if (pad.blanks > 0) output.append(size_t(pad.blanks), ' ');
    if (pad.text) output += pad.text;
    return output;
}

}  // namespace Vexmoor::String
