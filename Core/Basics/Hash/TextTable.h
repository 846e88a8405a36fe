// The Core's text table: text keys (hashed with TextHash), each with a value and a list of numbered
// texts. Nodes are never removed one by one; interning stops at 16 MiB of nodes.
#pragma once

#include <cstdint>

#include "Core/Basics/Hash/HashTable.h"
#include "Core/Basics/Text/CString.h"

inline constexpr uint32_t kTextTableLimit = 0x1000000;

struct TextTableEntry {
    uintptr_t link;
    uint32_t number;
    CString text;
    CString secondText;
};

struct TextTableNode {
    CString key;
    uint32_t hash;
    uintptr_t link;
    uint32_t value;
    TextTableEntry* texts;  // in the order they were added
    // The key's characters and a zero byte follow the node in its allocation.
    const char* KeyCopy() const { return reinterpret_cast<const char*>(this + 1); }
};

struct TextTable {
    HashTable table;
    uint32_t total;  // key length + 33 per node, as the limit counts them
    uint32_t attribute;
};

TextTable* TextTableCreate(uint32_t attribute);
void TextTableDestroy(TextTable* table);
// The node of the key, made when new; null for an empty key or past the limit.
TextTableNode* TextTableIntern(TextTable* table, TextRange key);
TextTableNode* TextTableFind(const TextTable* table, TextRange key);
// Adds a numbered text to the node.
void TextTableAddText(TextTableNode* node, uint32_t number, TextRange text);
// With byNumber the entry of that number, else the first; false (and an empty text) when none.
bool TextTableGetText(const TextTableNode* node, CString& out, bool byNumber, uint32_t number);
