/*
 * Interns texts: a key gets one node, whose address stays the same until the whole table is
 * destroyed. The key is hashed, looked up in the chained table and, if new, stored in a node
 * allocated together with a plain copy of its characters. Numbered texts hang off the node in a
 * linked list. Nodes and entries are built in place in raw memory, so destruction runs their
 * destructors by hand before freeing them.
 */
#include "Core/Basics/Hash/TextTable.h"

#include <cstring>
#include <new>

#include "Core/Basics/Hash/TextHash.h"
#include "Core/Basics/Memory/Mem.h"

namespace {

uint32_t NodeHash(const void* node) {
    return static_cast<const TextTableNode*>(node)->hash;
}
bool NodeKeyEquals(const void* node, const void* key) {
    return TextCompare(static_cast<const TextTableNode*>(node)->key.Range(),
                       *static_cast<const TextRange*>(key), 1) == 0;
}
const HashTable::NodeKind kTextNodes{offsetof(TextTableNode, link), &NodeHash, &NodeKeyEquals};

}  // namespace

TextTable* TextTableCreate(uint32_t attribute) {
    void* memory = MemAlloc(sizeof(TextTable), kMemZeroFill);
    return new (memory) TextTable{HashTable(&kTextNodes), 0, attribute};
}

void TextTableDestroy(TextTable* table) {
    if (table == nullptr) return;
    // The nodes go before the table, whose destructor frees the bucket array this walk reads.
    table->table.ForEach([](void* node) {
        auto* n = static_cast<TextTableNode*>(node);
        for (TextTableEntry* entry = n->texts; entry != nullptr;) {
            TextTableEntry* next = reinterpret_cast<TextTableEntry*>(entry->link);
            entry->~TextTableEntry();
            MemFree(entry);
            entry = next;
        }
        n->~TextTableNode();
        MemFree(n);
    });
    table->~TextTable();
    MemFree(table);
}

TextTableNode* TextTableFind(const TextTable* table, TextRange key) {
    if (table == nullptr || key.Empty()) return nullptr;
    return static_cast<TextTableNode*>(
        HashTableFind(table->table, TextHash(key.begin, key.Length(), kTextHashSeed), &key));
}

TextTableNode* TextTableIntern(TextTable* table, TextRange key) {
    if (table == nullptr || key.Empty()) return nullptr;
    const uint32_t hash = TextHash(key.begin, key.Length(), kTextHashSeed);
    if (void* found = HashTableFind(table->table, hash, &key)) return static_cast<TextTableNode*>(found);
    const size_t size = key.Length() + 33;
    // Added as size_t, so a huge key cannot wrap the 32-bit total and pass the test.
    if (size_t(table->total) + size > kTextTableLimit) return nullptr;
    void* memory = MemAlloc(sizeof(TextTableNode) + key.Length() + 1, kMemZeroFill);
    auto* node = new (memory) TextTableNode{CString(key), hash, 0, 0, nullptr};
    // Only the characters are copied; the zero byte after them comes from the zero-filled
    // allocation.
    std::memcpy(const_cast<char*>(node->KeyCopy()), key.begin, key.Length());
    HashTableInsert(table->table, node);
    table->total += uint32_t(size);
    return node;
}

// The node must not be null. Texts do not count towards the table's limit, and a repeated number
// is kept as a further entry.
void TextTableAddText(TextTableNode* node, uint32_t number, TextRange text) {
    void* memory = MemAlloc(sizeof(TextTableEntry), kMemZeroFill);
    auto* entry = new (memory) TextTableEntry{0, number, CString(text), CString()};
    // Kept in the order they were added.
    TextTableEntry** last = &node->texts;
    while (*last != nullptr) last = reinterpret_cast<TextTableEntry**>(&(*last)->link);
    *last = entry;
}

bool TextTableGetText(const TextTableNode* node, CString& out, bool byNumber, uint32_t number) {
    if (node != nullptr) {
        for (const TextTableEntry* entry = node->texts; entry != nullptr;
             entry = reinterpret_cast<const TextTableEntry*>(entry->link)) {
            // Of several entries with the same number, the one added first answers.
            if (byNumber && entry->number != number) continue;
            out.Set(entry->text.Range());
            return true;
        }
    }
    out.Set(TextRange::Empty_());
    return false;
}
