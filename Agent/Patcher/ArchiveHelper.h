// The patcher's hold on one archive: its path and priority, opening (or, for cache archives,
// creating) it with its views, walking the names of a view, and telling which torrent pieces hold
// a byte range of the archive file. AutocloseFile owns one open archive file for the jobs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "System/Lock/RefCounted.h"

namespace Agent {

// Something the catalogue reads files from.
class IFileContainer : public Vexmoor::Lock::RefCounted {
public:
    ~IFileContainer() override = default;
    // First piece in the low word, last piece in the high word; -1 when the range lies outside the
    // torrent layout.
    virtual int64_t GetPieceRange(uint64_t offset, uint64_t length) = 0;
    virtual bool OpenFile(const char* name, uint32_t flags, Vexmoor::Pakvane::SFileHandle* out) = 0;
    virtual std::string GetRelativeName() const = 0;
};

class ArchiveHelper : public IFileContainer {
public:
    // file callback / deleted callback of ForEachName: false ends the walk.
    using NameCallback = bool (*)(ArchiveHelper* archive, const char* name, void* context);

    // The relative name is the path after `prefix` and one separator when the path begins with
    // the prefix (exact comparison), else empty.
    ArchiveHelper(const std::string& path, int32_t priority, int32_t rank, bool sparse, bool createMode,
                  const char* prefix = nullptr);
    ~ArchiveHelper() override;
    ArchiveHelper(const ArchiveHelper&) = delete;
    ArchiveHelper& operator=(const ArchiveHelper&) = delete;

    int64_t GetPieceRange(uint64_t offset, uint64_t length) override;
    // Opens the name in the view being walked (the base archive when none); true only when found
    // inside the archive.
    bool OpenFile(const char* name, uint32_t flags, Vexmoor::Pakvane::SFileHandle* out) override;
    std::string GetRelativeName() const override { return relativeName_; }

    // Opens the base archive (creating it in create mode) and, when asked, every view; a failure
    // logs "Patch Application Initialization - Failed to open archive '<path>'", closes
    // everything and answers false.
    bool Open(bool withViews);
    void Close();
    // Closes without writing the base archive's changes back.
    void CloseNoFlush();
    // The one view of that name opens with `priority` instead of the archive's.
    void SetViewPriority(const std::string& name, int32_t priority);
    bool IsCreateMode() const { return createMode_; }
    // Closes the current enumerator and opens one over the next view name (recursive, files and
    // delete markers); null when the walk is over or the open failed.
    Vexmoor::Pakvane::Enumerator* OpenNextEnumerator();
    // Whether the last OpenNextEnumerator failed to open a view's enumerator (the library could
    // not list the archive's names), rather than ending the walk.
    bool EnumeratorOpenFailed() const { return enumeratorOpenFailed_; }
    void CloseEnumerator();
    void SetPieceRange(int32_t first, int32_t last, int32_t pieceSize);

    // Appends a view name not yet listed (the walk then starts again); a listed one changes
    // nothing.
    void AddView(const std::string& name);
    bool IsPatchArchive() const;
    // Whether the name is this archive's own "<archive name>-md5.lst" checksum list (any case).
    bool IsOwnMd5List(const char* name) const;
    // Walks the next enumeration once: files to onFile, delete markers to onDeleted.
    void ForEachName(NameCallback onFile, NameCallback onDeleted, void* context);
    bool NextViewName(std::string* out);

    const std::string& GetPath() const { return path_; }
    int32_t GetPriority() const { return priority_; }
    int32_t GetRank() const { return rank_; }
    uint64_t GetHandle() const { return handle_; }
    const std::vector<std::string>& GetViewNames() const { return viewNames_; }
    const std::vector<uint64_t>& GetViewHandles() const { return viewHandles_; }
    bool IsSparse() const { return sparse_; }
    int32_t GetViewPriority() const { return viewPriority_; }
    const std::string& GetViewPriorityName() const { return viewPriorityName_; }

    // The creation record of a cache archive made by Open in create mode.
    static Vexmoor::Pakvane::ArchiveCreateParams MakeCreateParams(int32_t priority);

private:
    bool OpenBase();
    uint64_t CurrentViewHandle() const;

    std::string path_;
    std::vector<std::string> viewNames_;
    int32_t priority_;
    int32_t rank_;
    int32_t viewPriority_ = 0;
    std::string viewPriorityName_;
    uint64_t handle_ = 0;
    std::vector<uint64_t> viewHandles_;
    Vexmoor::Pakvane::Enumerator* enumerator_ = nullptr;
    bool enumeratorOpenFailed_ = false;
    bool createMode_;
    bool sparse_;
    size_t viewCursor_ = 0;
    bool wholeArchiveWalked_ = false;
    std::string relativeName_;
    int32_t firstPiece_ = -1;
    int32_t lastPiece_ = -1;
    int32_t pieceSize_ = -1;
    // Index of the view whose name NextViewName gave out last; -1 while none.
    int64_t currentView_ = -1;
};

// Owns one open archive file; the last reference closes it.
class AutocloseFile : public Vexmoor::Lock::RefCounted {
public:
    explicit AutocloseFile(Vexmoor::Pakvane::SFileHandle handle) : handle_(handle) {}
    ~AutocloseFile() override;
    AutocloseFile(const AutocloseFile&) = delete;
    AutocloseFile& operator=(const AutocloseFile&) = delete;
    Vexmoor::Pakvane::SFileHandle GetHandle() const { return handle_; }

private:
    Vexmoor::Pakvane::SFileHandle handle_;
};

}  // namespace Agent
