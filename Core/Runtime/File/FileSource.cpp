/*
 * Binds archives to folders and remembers answers about paths. A lookup becomes a CFileCacheKey,
 * whose hash finds nodes in two tables, one for existence and one for full paths, each guarded by
 * its own lock. FileLayerStart creates the shared state and registers OnPatchedFileData with the
 * archive library; until then, and after FileLayerStop, the cache functions do nothing or answer
 * empty. Closing a source that has a main archive empties both tables, since keys contain archive
 * handles. OnPatchedFileData climbs from the source found in an archive's user value to the
 * outermost one and stores the patched bytes there.
 */
#include "Core/Runtime/File/FileSource.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "Core/Basics/Hash/HashTable.h"
#include "Core/Basics/Hash/TextHash.h"
#include "Core/Basics/Memory/Mem.h"
#include "Core/Runtime/Config/Variables.h"
#include "Core/Runtime/File/CFile.h"
#include "Packages/Pakvane/SFile.h"
#include "System/Module/Module.h"

namespace {

constexpr const char kArchiveModule[] = "Vexmoor::Pakvane";

// The link word comes first in both nodes, so the table finds it at offset 0.
struct ExistsNode {
    uintptr_t link = 0;
    CFileCacheKey key;
};
struct FullPathNode {
    uintptr_t link = 0;
    CFileCacheKey key;
    CStringN<kPathMaxLength + 1> fullPath;
};

// The stored hash is compared first, so most unequal keys never reach the memcmp. Lengths must
// match before memcmp runs, which keeps it inside both texts. The comparison is bytewise, so
// "made.txt" and "MADE.txt" are different keys.
bool KeyEquals(const CFileCacheKey& a, const CFileCacheKey& b) {
    return a.hash == b.hash && a.archiveLow == b.archiveLow && a.archiveHigh == b.archiveHigh &&
           a.flags == b.flags && a.path.Length() == b.path.Length() &&
           std::memcmp(a.path.Text(), b.path.Text(), a.path.Length()) == 0;
}

// Reads the hash stored in the key and does not compute it, so a node's key must be complete
// before the node is inserted.
template <typename Node>
uint32_t NodeHash(const void* node) {
    return static_cast<const Node*>(node)->key.hash;
}
template <typename Node>
bool NodeKeyEquals(const void* node, const void* key) {
    return KeyEquals(static_cast<const Node*>(node)->key, *static_cast<const CFileCacheKey*>(key));
}

const HashTable::NodeKind kExistsKind = {0, &NodeHash<ExistsNode>, &NodeKeyEquals<ExistsNode>};
const HashTable::NodeKind kFullPathKind = {0, &NodeHash<FullPathNode>, &NodeKeyEquals<FullPathNode>};

struct FileLayerState {
    std::recursive_mutex existsLock;
    std::recursive_mutex fullPathLock;
    HashTable exists{&kExistsKind};
    HashTable fullPath{&kFullPathKind};
    CVariableT<int32_t> existsCache{"ExistsCache", 1};
    CVariableT<int32_t> fullPathCache{"FullPathCache", 1};
    uint32_t word1 = 0;
    uint32_t word2 = 0;
};

// Plain pointers: no exit-time destructor of their own may run apart from the Core's shutdown.
FileLayerState* g_layer = nullptr;

// Leaves the table with no nodes and no bucket memory. The callback deletes the node it is handed,
// so ForEach must not touch a node after the call.
template <typename Node>
void EmptyTable(HashTable& table) {
    table.ForEach([](void* node) { delete static_cast<Node*>(node); });
    HashTableClear(table);
    // The bucket memory goes back separately from the nodes; the pointer and both counts are reset
    // with it so that nothing refers to the freed block.
    MemFree(table.buckets);
    table.buckets = nullptr;
    table.bucketCount = 0;
    table.bucketCapacity = 0;
}

// The table has no removal of its own: the other nodes go back in.
template <typename Node>
void RemoveKey(HashTable& table, const CFileCacheKey& key) {
    // A key that is absent costs one lookup and spares the rebuild below. The key passed in must
    // not be part of a node in this table, because it is still compared after matching nodes have
    // been deleted.
    if (HashTableFind(table, key.hash, &key) == nullptr) return;
    std::vector<Node*> kept;
    table.ForEach([&](void* node) {
        Node* n = static_cast<Node*>(node);
        if (KeyEquals(n->key, key))
            delete n;
        else
            kept.push_back(n);
    });
    HashTableClear(table);
    for (Node* n : kept) {
        // The link still holds its value from the old chain and is reset before the node joins a
        // new one.
        n->link = 0;
        HashTableInsert(table, n);
    }
}

// Answers a bool and not the node, because another thread may delete the node as soon as the lock
// is released.
template <typename Node>
bool Contains(std::recursive_mutex& lock, const HashTable& table, const CFileCacheKey& key) {
    std::lock_guard<std::recursive_mutex> held(lock);
    return HashTableFind(table, key.hash, &key) != nullptr;
}

void CopyKey(CFileCacheKey* to, const CFileCacheKey& from) {
    to->archiveLow = from.archiveLow;
    to->archiveHigh = from.archiveHigh;
    to->flags = from.flags;
    to->hash = from.hash;
    to->path.Set(from.path.Range());
}

// Shifts instead of copying memory, so the byte order does not depend on the machine: 0x23456789
// becomes 89 67 45 23.
void StoreLE32(uint8_t* to, uint32_t value) {
    for (int i = 0; i < 4; ++i) to[i] = uint8_t(value >> (8 * i));
}

// The AllowPatchSource setting and the sources that live while the file layer runs, from the
// Core's start to its shutdown. Made by the start and not by a static initialiser, which could run
// before the Core's memory is set up.
struct SourceRegistry {
    CVariableT<int32_t> allowPatchSource{"AllowPatchSource", 1};
    CFileSource sources[3];
    CPath paths[2];
};
SourceRegistry* g_registry = nullptr;

}  // namespace

CFileSource::~CFileSource() {
    Close();
    MemFree(buffer);
    buffer = nullptr;
}

ResultCode CFileSource::Close() {
    if (mainArchive == 0) return e_success;
    // Cached keys hold the main archive's handle, so they are dropped before that handle stops
    // being valid.
    FileCacheClearAll();
    const FileArchiveCalls& calls = FileCalls();
    if (cacheArchive) {
        // The user value points back at this source, so it is cleared before the close and the
        // library keeps no pointer to it.
        calls.setArchiveUserValue(cacheArchive, nullptr);
        calls.closeArchive(cacheArchive);
        cacheArchive = 0;
        status &= uint8_t(~kCacheWritable);
    }
    calls.setArchiveUserValue(mainArchive, nullptr);
    if (!calls.closeArchive(mainArchive)) {
        const ResultCode code = ErrorFromArchiveError(uint32_t(calls.getLastError()));
        // A corrupt archive gets the repairable code only if the source carries kRepairable; other
        // errors pass through unchanged. On this path mainArchive keeps its handle.
        return code == e_fileCorrupt && (flags & kRepairable) ? e_fileCorruptRepairable : code;
    }
    // With the handle at 0, a further Close returns at once, so the destructor can follow an
    // explicit Close.
    mainArchive = 0;
    flags = 0;
    return e_success;
}

// The key's own hash field is not part of the input, so the result is the same before and after it
// is stored.
uint32_t FileCacheKeyHash(const CFileCacheKey* key) {
    uint8_t bytes[16];
    StoreLE32(bytes, key->archiveLow);
    StoreLE32(bytes + 4, key->archiveHigh);
    StoreLE32(bytes + 8, key->flags);
    StoreLE32(bytes + 12, TextHash(key->path.Text(), key->path.Length(), kTextHashSeed));
    return uint32_t(crc32(crc32(0, nullptr, 0), bytes, sizeof bytes));
}

// A 64-bit handle is split into two words: 0x123456789 gives low 0x23456789 and high 0x1. Flags
// outside the mask are dropped, so 0xFF and 0x3F both become 0x3C and share one entry. The hash
// comes last because it covers the other fields.
uint32_t FileCacheKeyInit(CFileCacheKey* key, const char* path, uint32_t length, const uint32_t* flags,
                          const CFileSource* source) {
    const uint64_t archive = source ? source->mainArchive : 0;
    key->archiveLow = uint32_t(archive);
    key->archiveHigh = uint32_t(archive >> 32);
    key->flags = *flags & kFileCacheKeyFlags;
    key->path.Set(TextRange::Of(path, length));
    key->hash = FileCacheKeyHash(key);
    return key->hash;
}

// The first lock is released before the second is taken, so no thread holds both here and no lock
// order arises. In between, one cache is already empty while the other may still have entries.
void FileCacheClearAll() {
    if (!g_layer) return;
    {
        std::lock_guard<std::recursive_mutex> held(g_layer->existsLock);
        EmptyTable<ExistsNode>(g_layer->exists);
    }
    std::lock_guard<std::recursive_mutex> held(g_layer->fullPathLock);
    EmptyTable<FullPathNode>(g_layer->fullPath);
}

void FileCacheRemove(const CFileCacheKey& key) {
    if (!g_layer) return;
    {
        std::lock_guard<std::recursive_mutex> held(g_layer->existsLock);
        RemoveKey<ExistsNode>(g_layer->exists, key);
    }
    std::lock_guard<std::recursive_mutex> held(g_layer->fullPathLock);
    RemoveKey<FullPathNode>(g_layer->fullPath, key);
}

void FileCacheInsertForTest(const CFileCacheKey& key, const char* fullPath) {
    if (!g_layer) return;
    {
        std::lock_guard<std::recursive_mutex> held(g_layer->existsLock);
        auto* node = new ExistsNode;
        CopyKey(&node->key, key);
        g_layer->exists.Insert(node);
    }
    std::lock_guard<std::recursive_mutex> held(g_layer->fullPathLock);
    auto* node = new FullPathNode;
    CopyKey(&node->key, key);
    node->fullPath.Set(TextRange::Of(fullPath));
    g_layer->fullPath.Insert(node);
}

bool FileExistsCacheHas(const CFileCacheKey& key) {
    return g_layer && Contains<ExistsNode>(g_layer->existsLock, g_layer->exists, key);
}

bool FileFullPathCacheHas(const CFileCacheKey& key) {
    return g_layer && Contains<FullPathNode>(g_layer->fullPathLock, g_layer->fullPath, key);
}

int32_t FileExistsCacheCount() {
    if (!g_layer) return 0;
    std::lock_guard<std::recursive_mutex> held(g_layer->existsLock);
    return g_layer->exists.elementCount;
}

int32_t FileFullPathCacheCount() {
    if (!g_layer) return 0;
    std::lock_guard<std::recursive_mutex> held(g_layer->fullPathLock);
    return g_layer->fullPath.elementCount;
}

// A second start returns at once, so the module use is counted once and one stop undoes it.
void FileLayerStart() {
    if (g_layer) return;
    Vexmoor::Using::AddModuleUse(kArchiveModule);
    g_layer = new FileLayerState;
    g_registry = new SourceRegistry;
    Vexmoor::Pakvane::SFileSetPatchedDataCallback(&OnPatchedFileData);
}

void FileLayerStop() {
    if (!g_layer) return;
    // The callback is withdrawn first, so no patched data arrives while sources and caches are
    // being destroyed. The layer must outlive the registry, because closing a source takes the
    // layer's locks.
    Vexmoor::Pakvane::SFileSetPatchedDataCallback(nullptr);
    // Its sources close their archives, which empties the caches.
    delete g_registry;
    g_registry = nullptr;
    FileCacheClearAll();
    delete g_layer;
    g_layer = nullptr;
    Vexmoor::Using::ReleaseModule(kArchiveModule);
}

void OnPatchedFileData(const void* data, uint64_t size, ArchiveFile file, const uint8_t md5[16]) {
    const FileArchiveCalls& calls = FileCalls();
    char name[1024];
    if (!calls.getFileName(file, name, sizeof name)) return;
    const uint64_t found = calls.getFileSourceArchive(file);
    // The cast relies on a rule: an archive's user value is either null or a CFileSource pointer.
    auto* source = found ? static_cast<CFileSource*>(calls.getArchiveUserValue(found)) : nullptr;
    if (!source) return;

    CPath path(name);
    // Each step puts one folder in front: "data.bin" in "Levels" inside "Maps" becomes
    // "Levels/data.bin", then "Maps/Levels/data.bin". The outermost source's own folder is not
    // added.
    while (source->next) {
        path.MakeAbsolute(source->folder.Text().Range());
        source = source->next;
    }
    if (!source->cacheArchive || !(source->status & CFileSource::kCacheWritable)) return;
    // An entry's size is 32 bits wide.
    if (size > UINT32_MAX) return;

    ArchiveFile out = nullptr;
    if (!calls.createFile(source->cacheArchive, path.c_str(), uint32_t(size), 512, &out)) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint64_t done = 0;
    while (done < size) {
        // Pieces are at most 1 GiB, so 2.5 GiB goes out as 1, 1 and 0.5. With size 0 the loop does
        // not run and the entry counts as complete.
        const uint32_t piece = uint32_t(std::min<uint64_t>(uint64_t(1) << 30, size - done));
        if (!calls.writeFile(out, bytes + done, piece)) break;
        done += piece;
    }
    uint8_t recorded[16];
    // The digest is read while the handle is still open, and only after a complete write. If it
    // cannot be read, that does not count as a difference and the entry stays.
    const bool differs =
        done == size && calls.getFileMD5(out, recorded) && std::memcmp(recorded, md5, 16) != 0;
    calls.closeFile(out);
    // A short entry or one that is not the patched data must not stay behind.
    if (done != size || differs) calls.deleteFile(source->cacheArchive, path.c_str(), 0);
}
