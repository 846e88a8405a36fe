// The archives of a product that the patcher reads and writes: built from the loaded streaming
// manifest, named after the product's data sets and builds, sorted by override priority and
// opened. A patch set also lists the cache archives that receive the results; a loose set lists
// only the archives whose files are extracted as loose files.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Agent/BitTorrent/StatusSnapshot.h"
#include "Agent/Patcher/ArchiveHelper.h"
#include "Agent/Patcher/ArchiveNamePattern.h"
#include "System/Jobs/Job.h"

namespace Agent {

class Product;

using ArchiveHelperRef = Vexmoor::Jobs::RefPtr<ArchiveHelper>;

class PatchArchiveSet {
public:
    // Manifest item flags the set reads.
    static constexpr uint32_t kItemLocale = 0x1;
    static constexpr uint32_t kItemPlatform = 0x2;
    static constexpr uint32_t kItemPatchArchive = 0x4;
    static constexpr uint32_t kItemLoose = 0x10;
    static constexpr uint32_t kItemSoundCache = 0x80000000u;

    // Error codes of Load.
    static constexpr int32_t kManifestWalkStopped = 2121;
    static constexpr int32_t kArchiveOpenFailed = 2111;
    static constexpr int32_t kNoProduct = 2421;

    explicit PatchArchiveSet(bool loose = false) { Initialise(loose); }
    ~PatchArchiveSet() = default;
    PatchArchiveSet(const PatchArchiveSet&) = delete;
    PatchArchiveSet& operator=(const PatchArchiveSet&) = delete;

    // Clears everything; a loose set selects the manifest's loose items (mode 16).
    void Initialise(bool loose);
    // Builds, sorts and opens the set: 0, 2421 without a product, 2121 when the manifest walk
    // stops, 2111 when an archive fails to open. A loaded set answers 0 and changes nothing; a
    // cancelled open walk leaves the set unloaded, so that a later Load starts afresh.
    int32_t Load(Product* product, ArchiveHelperRef* lastPatchArchive);
    int32_t LoadLoose(Product* product);
    // Gives every archive not in create mode the pieces of the torrent file of its path.
    void ApplyFileLayout(const std::vector<Shared::BitTorrent::FileInfo>& files, int32_t pieceSize);
    // Stops the open walk between two archives.
    void Cancel() { cancelled_.store(true); }

    const std::vector<ArchiveHelperRef>& GetArchives() const { return archives_; }
    bool IsLoaded() const { return loaded_; }
    int32_t GetHighestBuild() const { return highestBuild_; }
    bool IsLoose() const { return mode_ == int32_t(kItemLoose); }

    // a before b: higher priority, then higher data-set rank, then create mode first.
    static bool ComparePriority(const ArchiveHelper& a, const ArchiveHelper& b);
    static bool IsAlternateLocale(const std::string& locale);

private:
    static bool OnManifestItemThunk(const char* name, uint32_t flags, void* self);
    bool OnManifestItem(const std::string& name, uint32_t flags);
    // The name made absolute (joined to the data path) with forward slashes; empty (and logged)
    // when it leaves the install folder.
    std::string ResolvePath(const std::string& name) const;
    ArchiveHelper* Add(const std::string& name, int32_t priority, int32_t rank, bool createMode,
                       const char* prefix);
    void AddArchive(const std::string& name, int32_t priority, int32_t rank);
    void AddManifestArchive(const std::string& name, int32_t priority, int32_t rank);
    void AddCacheArchive(const std::string& name, int32_t priority, int32_t rank);
    void AddPatchArchive(const std::string& prefix, int32_t build);
    void AddCacheArchives(int32_t build);
    void AddDatasetArchives(const std::string& prefix, const std::string& dataset, int32_t build);
    void RaiseHighestBuild(int32_t priority);
    bool HasAlternateOverride() const;

    Product* product_ = nullptr;
    int32_t highestBuild_ = 0;
    bool loaded_ = false;
    std::atomic<bool> cancelled_{false};
    std::vector<ArchiveHelperRef> archives_;
    std::unique_ptr<ArchiveNamePattern> pattern_;
    int32_t soundCacheCounter_ = 0;
    int32_t mode_ = 0;

    // Product values read once per Load.
    std::string locale_, overrideSubpath_, baseFolder_, installDir_, dataPath_;
    bool hasBaseFolder_ = false, sparse_ = false, oggToWav_ = false, fullpathHash_ = false;
    int32_t currentVersion_ = 0;
};

}  // namespace Agent
