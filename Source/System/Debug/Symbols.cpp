// Symbol lookup: one process-wide table of (address, name) pairs filled lazily, one loaded
// segment at a time, from the ELF symbol tables of the image files on disk.
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/Mach/Mach.h"
#include "System/Debug/StackCrawl.h"
#include "System/Debug/StackCrawlInternal.h"
#include "System/Lock/Mutex.h"
#include "System/Lock/Once.h"
#include "System/String/String.h"

namespace System_StackCrawl {
namespace {

// Also bounds a single name: with its terminator it must fit one block, so the longest that
// StoreName accepts has 65535 characters.
constexpr size_t kNameBlockSize = 64 * 1024;

// While an image is being read, name points into the mapped file. In the table it points into one
// of the table's own blocks.
struct SymbolPair {
    uint64_t address;
    const char* name;  // null: the end of a loaded segment
};

// pairs stays sorted by PairLess, since LookupSymbol searches it by halving. The names it points
// to live in blocks, which have no destructor to free them: ReleaseSymbolTable does so before
// deleting the table.
struct SymbolTable {
    std::vector<SymbolPair> pairs;
    std::vector<char*> blocks;
    size_t blockUsed = kNameBlockSize;
    std::vector<uint64_t> loadedSegments;  // starts of the segments already read

    // Packs names one after another into the newest block, so a stored copy never moves. Returns
    // null when the name is too long or no block can be allocated; the caller then leaves that
    // symbol out.
    const char* StoreName(const char* name, size_t length) {
        if (length + 1 > kNameBlockSize) return nullptr;
        // With 65530 bytes used, a name of 5 characters needs 6 and fits exactly; one of 6 opens a
        // new block, and the tail of the old one stays unused.
        if (blocks.empty() || blockUsed + length + 1 > kNameBlockSize) {
            blocks.push_back(static_cast<char*>(malloc(kNameBlockSize)));
            if (!blocks.back()) {
                // Dropping the null entry keeps blocks.back() a real block that blockUsed still
                // describes, so a shorter name can still be stored there.
                blocks.pop_back();
                return nullptr;
            }
            blockUsed = 0;
        }
        char* copy = blocks.back() + blockUsed;
        memcpy(copy, name, length);
        copy[length] = 0;
        blockUsed += length + 1;
        return copy;
    }
};

// Null until the first load and again after a release. SymbolicateAddress and ReleaseSymbolTable
// touch it under SymbolMutex; LookupSymbol and LoadImageSymbols take no lock themselves.
SymbolTable* gTable = nullptr;
Vexmoor::Lock::Mutex gMutex;
Vexmoor::Thread::OnceRecord gMutexOnce;

void InitMutex(void*) {
    Vexmoor::Lock::InitMutex(&gMutex);
}

SymbolTable& Table() {
    if (!gTable) gTable = new SymbolTable;
    return *gTable;
}

// If one segment ends at 0x5000 and a function of the next starts there, the marker sorts first,
// so a lookup of 0x5000 steps back onto the function and not onto the marker.
bool PairLess(const SymbolPair& a, const SymbolPair& b) {
    if (a.address != b.address) return a.address < b.address;
    return (a.name != nullptr) < (b.name != nullptr);  // an end marker before a symbol at its address
}

// The main program's loaded image has no name of its own.
void ImagePathOf(const dl_phdr_info* info, char* path, size_t size) {
    if (info->dlpi_name && info->dlpi_name[0]) {
        Vexmoor::String::Copy(path, info->dlpi_name, size);
        return;
    }
    // readlink writes no terminator, hence the byte held back and the zero stored after it. A
    // failed call leaves an empty path.
    const ssize_t n = readlink("/proc/self/exe", path, size - 1);
    path[n > 0 ? size_t(n) : 0] = 0;
}

// Carries the query and its results through dl_iterate_phdr. path, segmentName and segmentStart
// may each be null; otherwise path needs 1024 bytes and segmentName 17.
struct FindContext {
    uint64_t address;
    const void* header;
    char* path;
    char* segmentName;
    uint64_t* segmentStart;
};

// Returning 1 ends the iteration at the first segment that holds the address; 0 moves on to the
// next image.
int FindCallback(dl_phdr_info* info, size_t, void* data) {
    auto* find = static_cast<FindContext*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        const uint64_t start = info->dlpi_addr + segment.p_vaddr;
        // Subtracting only after the first comparison avoids a wrap. The end is exclusive: a
        // segment at 0x1000 of size 0x200 holds 0x11ff but not 0x1200.
        if (find->address < start || find->address - start >= segment.p_memsz) continue;
        find->header = ImageHeaderOf(info);
        if (find->path) ImagePathOf(info, find->path, 1024);
        // The number is the index among all program headers, not among the loadable ones.
        // LoadImageSymbols turns it back into an index into the file's own header table.
        if (find->segmentName) snprintf(find->segmentName, 17, "LOAD%d", i);
        if (find->segmentStart) *find->segmentStart = start;
        return 1;
    }
    return 0;
}

// A mapped image file, unmapped when it goes.
struct MappedFile {
    const uint8_t* data = nullptr;
    size_t size = 0;
    ~MappedFile() {
        if (data) munmap(const_cast<uint8_t*>(data), size);
    }
    bool Open(const char* path) {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat st;
        // The size floor also keeps an empty file away from mmap, which rejects a length of zero.
        const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 4096;
        if (ok) {
            void* map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (map != MAP_FAILED) {
                data = static_cast<const uint8_t*>(map);
                size = size_t(st.st_size);
            }
        }
        // The mapping stays valid after its descriptor is closed, so both outcomes can close it
        // here.
        close(fd);
        return data != nullptr;
    }
    // Written without offset + length, which could wrap for values taken from a damaged file. With
    // a size of 5000, offset 4000 allows a length of 1000 but not 1001.
    bool Holds(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
};

}  // namespace

// While this is set, SymbolLock waits for a limited time only, because the mutex may belong to a
// thread that cannot go on to unlock it.
std::atomic<bool> gThreadsHeld{false};

namespace {
// Set after one timed attempt fails and not cleared afterwards, so that later lookups with threads
// held do not each sit through the same wait.
std::atomic<bool> gLockGivenUp{false};
}

// Construction can end without the mutex, so users must ask Held() before touching the table. The
// destructor unlocks only what was really taken.
SymbolLock::SymbolLock() {
    Vexmoor::Lock::Mutex* mutex = SymbolMutex();
    if (!gThreadsHeld.load()) {
        held_ = Vexmoor::Lock::Lock(mutex) == 0;
        return;
    }
    if (gLockGivenUp.load()) return;
    held_ = Vexmoor::Lock::TryLockFor(2000, mutex) != nullptr;
    if (!held_) gLockGivenUp.store(true);
}

SymbolLock::~SymbolLock() {
    if (held_) Vexmoor::Lock::Unlock(SymbolMutex());
}

// The ELF header sits at offset 0 of the file, so it is found at the start of the segment mapped
// from there. Without such a segment the load base is returned.
const void* ImageHeaderOf(const dl_phdr_info* info) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && segment.p_offset == 0)
            return reinterpret_cast<const void*>(info->dlpi_addr + segment.p_vaddr);
    }
    return reinterpret_cast<const void*>(info->dlpi_addr);
}

Vexmoor::Lock::Mutex* SymbolMutex() {
    Vexmoor::Thread::CallOnce(&gMutexOnce, InitMutex, nullptr);
    return &gMutex;
}

// Clears the outputs first, so after a null result the strings are empty and the start is 0.
const void* FindImageForAddress(uint64_t address, char* imagePath, char* segmentName,
                                uint64_t* segmentStart) {
    if (imagePath) imagePath[0] = 0;
    if (segmentName) segmentName[0] = 0;
    if (segmentStart) *segmentStart = 0;
    FindContext find{address, nullptr, imagePath, segmentName, segmentStart};
    dl_iterate_phdr(FindCallback, &find);
    return find.header;
}

// Searches only what is already loaded and never reads a file. A false result may just mean that
// the segment has yet to be loaded, which is why SymbolicateAddress loads and asks again.
bool LookupSymbol(uint64_t address, char* text, size_t size) {
    if (!gTable || gTable->pairs.empty()) return false;
    const auto& pairs = gTable->pairs;
    // The made-up name pointer is only compared with null. It ranks the key level with a symbol at
    // the same address, so the search ends just past that symbol. For a symbol at 0x1000 and an
    // address of 0x100c, the step back lands on 0x1000 and gives "name + 12".
    auto it = std::upper_bound(pairs.begin(), pairs.end(),
                               SymbolPair{address, reinterpret_cast<const char*>(1)}, PairLess);
    if (it == pairs.begin()) return false;
    --it;
    // Landing on an end marker means the address lies beyond a loaded segment; without this test
    // it would be credited to that segment's last function.
    if (!it->name || !it->name[0]) return false;
    snprintf(text, size, "%s + %d", it->name, int(address - it->address));
    return true;
}

// Adds the symbols of one segment. The early returns leave the segment unrecorded, so a later
// lookup in it tries the file again; nothing enters the table before all checks have passed.
void LoadImageSymbols(uint64_t segmentStart, const char* imagePath, const char* segmentName, uint32_t machine,
                      uint32_t elfClass) {
    if (!imagePath || !segmentName || strncmp(segmentName, "LOAD", 4) != 0) return;
    SymbolTable& table = Table();
    if (std::find(table.loadedSegments.begin(), table.loadedSegments.end(), segmentStart) !=
        table.loadedSegments.end())
        return;
    MappedFile file;
    if (!file.Open(imagePath)) return;
    if (!file.Holds(0, sizeof(Elf64_Ehdr)) || memcmp(file.data, ELFMAG, SELFMAG) != 0) return;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(file.data);
    // The file must agree with the header read from memory on class and machine, or its symbols
    // would not describe the loaded code.
    if (header->e_ident[EI_CLASS] != ELFCLASS64 || elfClass != ELFCLASS64 ||
        header->e_ident[EI_DATA] != ELFDATA2LSB || header->e_machine != machine)
        return;
    // "LOAD3" gives 3, the program header index that FindCallback wrote.
    const long index = strtol(segmentName + 4, nullptr, 10);
    if (index < 0 || index >= header->e_phnum || header->e_phentsize != sizeof(Elf64_Phdr) ||
        !file.Holds(header->e_phoff, uint64_t(header->e_phnum) * sizeof(Elf64_Phdr)))
        return;
    const auto* segment = reinterpret_cast<const Elf64_Phdr*>(file.data + header->e_phoff) + index;
    if (segment->p_type != PT_LOAD) return;
    // The distance between link-time and run-time addresses. A segment linked at 0x1000 and loaded
    // at 0x7f0000001000 has a slide of 0x7f0000000000, so a symbol valued 0x1234 lands at
    // 0x7f0000001234.
    const uint64_t slide = segmentStart - segment->p_vaddr;
    const uint64_t segmentEnd = segmentStart + segment->p_memsz;
    if (header->e_shentsize != sizeof(Elf64_Shdr) ||
        !file.Holds(header->e_shoff, uint64_t(header->e_shnum) * sizeof(Elf64_Shdr)))
        return;
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(file.data + header->e_shoff);

    // These names still point into the mapping, so they must be copied before file goes out of
    // scope.
    std::vector<SymbolPair> found;
    for (int s = 0; s < header->e_shnum; ++s) {
        const Elf64_Shdr& symbols = sections[s];
        // For a symbol table, sh_link is the section index of its string table, so it is checked
        // before it is used as an index below.
        if ((symbols.sh_type != SHT_SYMTAB && symbols.sh_type != SHT_DYNSYM) ||
            symbols.sh_link >= header->e_shnum || symbols.sh_entsize != sizeof(Elf64_Sym) ||
            !file.Holds(symbols.sh_offset, symbols.sh_size))
            continue;
        const Elf64_Shdr& strings = sections[symbols.sh_link];
        if (!file.Holds(strings.sh_offset, strings.sh_size)) continue;
        const char* names = reinterpret_cast<const char*>(file.data + strings.sh_offset);
        const auto* entries = reinterpret_cast<const Elf64_Sym*>(file.data + symbols.sh_offset);
        const size_t count = symbols.sh_size / sizeof(Elf64_Sym);
        for (size_t i = 0; i < count; ++i) {
            const Elf64_Sym& symbol = entries[i];
            const int type = ELF64_ST_TYPE(symbol.st_info);
            // Drops imports, absolute and other reserved section indexes, and nameless entries.
            // Thread-local symbols go too, as their values are offsets into a thread's block and
            // not addresses.
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_shndx >= SHN_LORESERVE || symbol.st_name == 0 ||
                symbol.st_name >= strings.sh_size || type == STT_SECTION || type == STT_FILE ||
                type == STT_TLS)
                continue;
            const uint64_t address = symbol.st_value + slide;
            // Symbols of the image's other segments are left out here; they come in when a lookup
            // falls into their own segment.
            if (address < segmentStart || address >= segmentEnd) continue;
            const char* name = names + symbol.st_name;
            const size_t length = strnlen(name, strings.sh_size - symbol.st_name);
            // A length equal to all the bytes left means that no terminator was found, and the
            // strlen below would run past the string table.
            if (length == 0 || length == strings.sh_size - symbol.st_name) continue;
            found.push_back({address, name});
        }
    }
    // The static and the dynamic table name most functions twice: keep one name an address.
    std::stable_sort(found.begin(), found.end(),
                     [](const SymbolPair& a, const SymbolPair& b) { return a.address < b.address; });
    found.erase(std::unique(found.begin(), found.end(),
                            [](const SymbolPair& a, const SymbolPair& b) { return a.address == b.address; }),
                found.end());
    // Everything before this index is already in order. Only the new tail is sorted, then the two
    // runs are merged.
    const size_t before = table.pairs.size();
    for (const SymbolPair& pair : found) {
        const char* copy = table.StoreName(pair.name, strlen(pair.name));
        if (copy) table.pairs.push_back({pair.address, copy});
    }
    // Added even if no symbol was found, so that addresses past this segment never match a name
    // from inside it.
    table.pairs.push_back({segmentEnd, nullptr});
    std::sort(table.pairs.begin() + long(before), table.pairs.end(), PairLess);
    std::inplace_merge(table.pairs.begin(), table.pairs.begin() + long(before), table.pairs.end(), PairLess);
    table.loadedSegments.push_back(segmentStart);
}

// Does nothing if the lock cannot be had. LookupSymbol hands out copied text, so freeing the
// blocks leaves no caller with a dangling name, and the next load starts a fresh table.
void ReleaseSymbolTable() {
    SymbolLock lock;
    if (!lock.Held() || !gTable) return;
    for (char* block : gTable->blocks) free(block);
    delete gTable;
    gTable = nullptr;
}

// Holds the lock from the image search through Demangle. With no lock or no image, name is empty
// and *offset and *line keep their values; with an image but no symbol, both are set to 0. A
// symbol that is found sets *offset and leaves *line alone.
void SymbolicateAddress(uint64_t address, char* name, size_t nameSize, uint32_t* offset, char* file,
                        size_t fileSize, int32_t* line) {
    if (!name || nameSize == 0) return;
    name[0] = 0;
    if (file && fileSize) file[0] = 0;
    SymbolLock lock;
    if (!lock.Held()) return;

    char imagePath[1024];
    char segmentName[17];
    uint64_t segmentStart = 0;
    const void* header = FindImageForAddress(address, imagePath, segmentName, &segmentStart);
    if (!header) return;

    char text[8192];
    if (!LookupSymbol(address, text, sizeof text)) {
        Elf64_Ehdr loaded{};
        // The header is taken from the running image and not from the file, so that
        // LoadImageSymbols can compare the two.
        if (Vexmoor::Platform::Mach::ReadMemory(uintptr_t(header), &loaded, sizeof loaded) == sizeof loaded)
            LoadImageSymbols(segmentStart, imagePath, segmentName, loaded.e_machine,
                             loaded.e_ident[EI_CLASS]);
        if (!LookupSymbol(address, text, sizeof text)) {
            if (offset) *offset = 0;
            if (line) *line = 0;
            return;
        }
    }

    // "name + 12": the offset after the last "+", the name cut at the blank before it.
    uint32_t scratch = 0;
    uint32_t* offsetOut = offset ? offset : &scratch;
    // Scans from the end, so a "+" within the name itself is passed over. In "main + 12" the plus
    // is at 5 and the blank at 4, leaving "main" and 12. Stopping at index 2 keeps text[i - 1] in
    // range.
    for (size_t i = strlen(text); i-- > 2;) {
        if (text[i] != '+') continue;
        *offsetOut = uint32_t(strtol(text + i + 1, nullptr, 10));
        text[text[i - 1] == ' ' ? i - 1 : i] = 0;
        break;
    }
    if (!Demangle(text, name, nameSize)) Vexmoor::String::Copy(name, text, nameSize);
}

// Clears the text fields, offset and line first; with bit 0 of flags set that is all it does.
// module stays empty in either case.
void ResolveFrame(FrameText* record, uint64_t address, uint32_t flags) {
    if (!record) return;
    record->module[0] = 0;
    record->symbol[0] = 0;
    record->offset = 0;
    record->file[0] = 0;
    record->line = 0;
    if (flags & 1) return;
    char symbol[8192];
    char file[81];
    // Both buffers are set to empty strings before anything in the call can fail, so the copies
    // below read terminated text whatever the outcome.
    SymbolicateAddress(address, symbol, sizeof symbol, &record->offset, file, sizeof file, &record->line);
    Vexmoor::String::Copy(record->symbol, symbol, sizeof record->symbol);
    Vexmoor::String::Copy(record->file, file, sizeof record->file);
}

}  // namespace System_StackCrawl
