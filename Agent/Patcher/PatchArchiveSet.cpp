/*
 * Turns the streaming manifest into a sorted list of opened archives. Load copies the product's
 * settings, then walks the manifest; the callback picks the items of this set's mode and hands
 * them to the Add functions, which name, rank and append archives. The walk also tracks the
 * highest build, from which the alternate archive takes its priority. Sorting and opening follow
 * once the list is complete.
 */
#include "Agent/Patcher/PatchArchiveSet.h"

#include <algorithm>
#include <cstdio>

#include "Agent/Log/AgentLog.h"
#include "Agent/Patcher/LoosePaths.h"
#include "Agent/Products/Product.h"
#include "Packages/Streaming/ManifestLoad.h"
#include "System/File/File.h"
#include "System/String/String.h"

namespace Agent {

namespace {

const char* const kPlatformDataset = "OSX";

std::string Format(const char* format, int32_t n) {
    // Longer results are cut to 1023 characters, here and in the overloads below.
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, format, n);
    return buffer;
}

std::string Format(const char* format, const std::string& a, int32_t n) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, format, a.c_str(), n);
    return buffer;
}

std::string Format(const char* format, const std::string& a, const std::string& b, int32_t n) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, format, a.c_str(), b.c_str(), n);
    return buffer;
}

bool Same(const std::string& a, const char* b) {
    return Vexmoor::String::EqualsNoCase(a.c_str(), b);
}

}  // namespace

// The values copied from the product are left as they are, since Load overwrites them before use.
void PatchArchiveSet::Initialise(bool loose) {
    product_ = nullptr;
    highestBuild_ = 0;
    loaded_ = false;
    cancelled_.store(false);
    archives_.clear();
    pattern_.reset();
    soundCacheCounter_ = 0;
    mode_ = loose ? int32_t(kItemLoose) : 0;
}

bool PatchArchiveSet::IsAlternateLocale(const std::string& locale) {
    return Same(locale, "zhCN") || Same(locale, "enCN");
}

// A strict order, false for two equal archives, as the sort requires. At priority 1200, a rank 2
// cache archive comes before the rank 2 archive that is read, and both come before any of rank 1.
bool PatchArchiveSet::ComparePriority(const ArchiveHelper& a, const ArchiveHelper& b) {
    if (a.GetPriority() != b.GetPriority()) return a.GetPriority() > b.GetPriority();
    if (a.GetRank() != b.GetRank()) return a.GetRank() > b.GetRank();
    return a.IsCreateMode() && !b.IsCreateMode();
}

// Depends on locale_ and overrideSubpath_, so it has meaning only after Load has copied them.
bool PatchArchiveSet::HasAlternateOverride() const {
    return !IsLoose() && !overrideSubpath_.empty() && IsAlternateLocale(locale_);
}

// Load fills the reference it is given; this one is released on return.
int32_t PatchArchiveSet::LoadLoose(Product* product) {
    ArchiveHelperRef dropped;
    return Load(product, &dropped);
}

int32_t PatchArchiveSet::Load(Product* product, ArchiveHelperRef* lastPatchArchive) {
    if (!product) return kNoProduct;
    if (loaded_) return 0;
    // A set whose earlier load did not finish starts again from nothing.
    archives_.clear();
    highestBuild_ = 0;
    soundCacheCounter_ = 0;
    pattern_.reset();
    product_ = product;
    // The manifest callback uses these values to choose, name and rank archives, so they must be
    // set before the walk begins.
    locale_ = product->GetSelectedLocale();
    overrideSubpath_ = product->GetArchiveOverrideSubpath();
    hasBaseFolder_ = product->GetBaseUpdateFilesDir(&baseFolder_);
    installDir_ = product->GetInstallDir();
    dataPath_ = product->GetDataPath();
    sparse_ = (product->GetUseSparse() & 1) != 0;
    oggToWav_ = product->PerformsOggToWav();
    fullpathHash_ = product->UsesFullpathHash();
    currentVersion_ = product->GetCurrentVersion();
    pattern_ = std::make_unique<ArchiveNamePattern>(IsLoose() ? std::string(Product::GetFinalArchivePattern())
                                                              : product->GetUpdateRegex());

    // One item refused by OnManifestItem ends the walk. Archives added up to then stay in the list
    // until the next Load clears it.
    if (!Vexmoor::Streaming::GetManifest()->EnumerateFileItems(&OnManifestItemThunk, this))
        return kManifestWalkStopped;

    if (HasAlternateOverride()) {
        // With 1100 as the highest build, the alternate archive gets priority 1101 and the view
        // priorities start at 1102. The loop comes before the sort, so the numbers follow the
        // order of adding, and it covers the alternate archive too.
        const int32_t h = highestBuild_;
        if (ArchiveHelper* alternate = Add("alternate.PKV", h + 1, 2, false, nullptr))
            alternate->AddView("alternate");
        int32_t p = h + 2;
        for (const ArchiveHelperRef& archive : archives_) archive->SetViewPriority(overrideSubpath_, p++);
    }

    // Archives that compare equal keep the order in which they were added.
    std::stable_sort(
        archives_.begin(), archives_.end(),
        [](const ArchiveHelperRef& a, const ArchiveHelperRef& b) { return ComparePriority(*a, *b); });

    // The walk runs from the lowest priority up, so the first patch archive it meets is the lowest
    // one. That one is reported, and only if the caller's reference is still empty. After a cancel
    // the result is 0 as well; IsLoaded tells the two apart.
    for (auto it = archives_.rbegin(); it != archives_.rend(); ++it) {
        // A cancel ends the walk; the set stays unloaded, so nothing takes it for complete.
        if (cancelled_.load()) return 0;
        if (!(*it)->Open(true)) return kArchiveOpenFailed;
        if (lastPatchArchive && !*lastPatchArchive && (*it)->IsPatchArchive()) *lastPatchArchive = it->get();
    }
    loaded_ = true;
    return 0;
}

bool PatchArchiveSet::OnManifestItemThunk(const char* name, uint32_t flags, void* self) {
    return static_cast<PatchArchiveSet*>(self)->OnManifestItem(name ? name : "", flags);
}

// True goes on to the next item, even when this one is skipped; false stops the whole walk and
// makes Load fail with 2121.
bool PatchArchiveSet::OnManifestItem(const std::string& name, uint32_t flags) {
    // The masked flag is 0 or 16, the same two values mode_ takes, so an item belongs to either
    // the patch set or the loose set.
    if (int32_t(flags & kItemLoose) != mode_) return true;
    if (flags & kItemPatchArchive) {
        if (!pattern_ || !pattern_->Match(name)) return false;
        int32_t build = 0;
        if (IsLoose()) {
            if (!pattern_->GetNumber("build", &build)) return false;
            // An item newer than the installed version is passed over without an error.
            if (currentVersion_ >= build) AddArchive(name, build, 0);
            return true;
        }
        // The data set may be empty (a patch of every data set); prefix and build may not.
        std::string prefix, dataset;
        if (!pattern_->GetText("prefix", &prefix) || !pattern_->HasGroup("dataset") ||
            !pattern_->GetNumber("build", &build))
            return false;
        pattern_->GetText("dataset", &dataset);
        AddDatasetArchives(prefix, dataset, build);
        return true;
    }
    // The locale flag wins when both are set: flags 0x3 give rank 2.
    const int32_t rank = (flags & kItemLocale) ? 2 : (flags & kItemPlatform) ? 1 : 0;
    AddManifestArchive(name, 0, rank);
    if ((flags & kItemSoundCache) && oggToWav_) {
        if (flags & kItemLocale) {
            char buffer[1024];
            std::snprintf(buffer, sizeof buffer, "Cache/%s/soundcache-%s.pkv", locale_.c_str(),
                          locale_.c_str());
            AddCacheArchive(buffer, 0, 2);
        } else {
            char buffer[1024];
            // The counter gives each sound archive without a locale its own cache:
            // soundcache-0.pkv, then soundcache-1.pkv.
            std::snprintf(buffer, sizeof buffer, "Cache/soundcache-%d.pkv", soundCacheCounter_++);
            AddCacheArchive(buffer, 0, 0);
        }
    }
    return true;
}

std::string PatchArchiveSet::ResolvePath(const std::string& name) const {
    std::string path;
    if (!name.empty() && Vexmoor::File::IsAbsolutePath(name.c_str()))
        path = name;
    else
        Vexmoor::File::JoinPath(&path, dataPath_.c_str(), name.c_str());
    std::replace(path.begin(), path.end(), '\\', '/');
    // Checked before any archive object exists, so a refused name is neither opened nor created.
    if (!IsInsideFolder(path, installDir_)) {
        LogOut(kAgentErrorsLog,
               "Patch Application Initialization - Archive '%s' lies outside the install folder\n",
               name.c_str());
        return std::string();
    }
    return path;
}

// The returned pointer is borrowed: the list holds the reference, and the object stays in place
// when the list grows. It is null when ResolvePath refuses the name.
ArchiveHelper* PatchArchiveSet::Add(const std::string& name, int32_t priority, int32_t rank, bool createMode,
                                    const char* prefix) {
    const std::string path = ResolvePath(name);
    if (path.empty()) return nullptr;
    archives_.emplace_back(new ArchiveHelper(path, priority, rank, sparse_, createMode, prefix));
    return archives_.back().get();
}

void PatchArchiveSet::RaiseHighestBuild(int32_t priority) {
    highestBuild_ = std::max(highestBuild_, priority);
}

// The build counts towards the highest even if the name was refused.
void PatchArchiveSet::AddArchive(const std::string& name, int32_t priority, int32_t rank) {
    Add(name, priority, rank, false, nullptr);
    RaiseHighestBuild(priority);
}

void PatchArchiveSet::AddManifestArchive(const std::string& name, int32_t priority, int32_t rank) {
    // The install folder goes along only in a patch set whose product hashes full paths; the
    // archive's relative name then starts there, as in "Data/base.PKV".
    Add(name, priority, rank, false, (fullpathHash_ && !IsLoose()) ? installDir_.c_str() : nullptr);
    RaiseHighestBuild(priority);
}

void PatchArchiveSet::AddCacheArchive(const std::string& name, int32_t priority, int32_t rank) {
    if (IsLoose()) return;
    Add(name, priority, rank, true, nullptr);
    RaiseHighestBuild(priority);
}

// One archive serves several data sets, so it gets a view for the base data and one for the
// locale. The caller has already raised the highest build.
void PatchArchiveSet::AddPatchArchive(const std::string& prefix, int32_t build) {
    ArchiveHelper* archive = Add(Format("%s-%d.PKV", prefix, build), build, 2, false, nullptr);
    if (!archive) return;
    archive->AddView("base");
    archive->AddView(locale_);
    if (HasAlternateOverride()) {
        char view[1024];
        std::snprintf(view, sizeof view, "%s-alternate/alternate", locale_.c_str());
        archive->AddView(view);
    }
}

// The alternate cache takes priority -1, which sorts it below the manifest's own archives at 0 and
// cannot raise the highest build.
void PatchArchiveSet::AddCacheArchives(int32_t build) {
    AddCacheArchive(Format("Cache/patch-base-%d.PKV", build), build, 0);
    AddCacheArchive(Format("Cache/soundcache-patch-base-%d.PKV", build), build, 0);
    AddCacheArchive(Format("Cache/%s/patch-%s-%d.PKV", locale_, locale_, build), build, 2);
    if (HasAlternateOverride())
        AddCacheArchive(Format("Cache/%s/patch-alternate-%d.PKV", locale_, build), -1, 2);
    AddCacheArchive(Format("Cache/%s/soundcache-patch-%s-%d.PKV", locale_, locale_, build), build, 2);
}

void PatchArchiveSet::AddDatasetArchives(const std::string& prefix, const std::string& dataset,
                                         int32_t build) {
    if (currentVersion_ < build) return;
    // Raised before the data set is looked at, so a build for a locale that is not selected still
    // counts.
    RaiseHighestBuild(build);
    if (dataset.empty()) {
        AddPatchArchive(prefix, build);
        AddCacheArchives(build);
        return;
    }
    // The folder keeps its final separator because the formats below add none. For "base" with the
    // base folder "shared" and build 1200, prefix "patch" gives "shared/patch-1200.PKV" and
    // "Cache/shared/patch-base-1200.PKV": the folder changes, the data set's name stays.
    std::string folder = dataset + "/";
    int32_t rank;
    if (Same(dataset, locale_.c_str())) {
        rank = 2;
    } else if (Same(dataset, kPlatformDataset)) {
        rank = 1;
    } else if (Same(dataset, "base")) {
        rank = 0;
        // The record keeps folders without their final separator.
        if (hasBaseFolder_)
            folder = baseFolder_.empty() || baseFolder_.back() == '/' ? baseFolder_ : baseFolder_ + "/";
    } else {
        return;
    }
    AddArchive(Format("%s%s-%d.PKV", folder, prefix, build), build, rank);
    AddCacheArchive(Format("Cache/%spatch-%s-%d.PKV", folder, dataset, build), build, rank);
    if (oggToWav_)
        AddCacheArchive(Format("Cache/%ssoundcache-patch-%s-%d.PKV", folder, dataset, build), build, rank);
}

void PatchArchiveSet::ApplyFileLayout(const std::vector<Shared::BitTorrent::FileInfo>& files,
                                      int32_t pieceSize) {
    for (const ArchiveHelperRef& archive : archives_) {
        // Archives in create mode are passed over even when the torrent lists a file of the same
        // path.
        if (archive->IsCreateMode()) continue;
        for (const Shared::BitTorrent::FileInfo& file : files) {
            // Whole paths are compared without regard to case, and the first match wins. An
            // archive without a match keeps the range it had.
            if (Vexmoor::String::EqualsNoCase(file.path.c_str(), archive->GetPath().c_str())) {
                archive->SetPieceRange(file.firstPiece, file.lastPiece, pieceSize);
                break;
            }
        }
    }
}

}  // namespace Agent
