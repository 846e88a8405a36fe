// Where a result of the patcher goes: the cache archive the patch archive set opened for a source
// patch archive (patched files, WAV files), or a loose file in the product's install folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Agent/Products/Product.h"
#include "System/Jobs/Job.h"
#include "System/Lock/RefCounted.h"

namespace Agent {

class ExtractJob;

class ICacheResolver : public Vexmoor::Lock::RefCounted {
public:
    ~ICacheResolver() override = default;
    // The open cache archive for patched files of the source archive; 0 for none.
    virtual uint64_t GetPatchTarget(uint64_t source);
    // The open sound cache for WAV files made from the source archive's Ogg files; 0 for none.
    virtual uint64_t GetSoundTarget(uint64_t source);
    // The loose file's path into the buffer (empty for none); answers the buffer.
    virtual char* ResolveLoosePath(const char* name, char* buffer, size_t size);
};

class CacheResolver : public ICacheResolver {
public:
    // baseFolder: the product's "base_update_files_dir" when it has one (else "base/").
    CacheResolver(const std::string& dataPath, const std::string& updateIdentifier, const std::string& locale,
                  const char* baseFolder = nullptr);
    uint64_t GetPatchTarget(uint64_t source) override;
    uint64_t GetSoundTarget(uint64_t source) override;
    // The cache archive of a patch item's name ("<prefix>-<data set>-<build>.PKV"); always true.
    bool GetCachePathForName(const char* name, const char* kind, std::string* out) const;
    // The cache path for a file of the source archive, named after the archive's patch metadata
    // (its data set); false when the archive has none.
    bool BuildCachePath(uint64_t source, const char* fileName, const char* kind, std::string* out) const;

private:
    std::string CachePath(const std::string& dataset, const char* kind, const std::string& build) const;

    std::string baseFolder_;
    std::string dataPath_;
    std::string updateIdentifier_;
    std::string locale_;
};

class LooseFileResolver : public ICacheResolver {
public:
    explicit LooseFileResolver(Product* product) : product_(product) {}
    // The product's loose-file resolution; a path that would leave the install folder is logged
    // and resolves to the empty text, so that no job writes or deletes there.
    char* ResolveLoosePath(const char* name, char* buffer, size_t size) override;
    // The extract job of the launch executable answers the product's check whether that
    // executable may be replaced now.
    void AttachLaunchCheck(ExtractJob& job);

private:
    Vexmoor::Jobs::RefPtr<Product> product_;
};

}  // namespace Agent
