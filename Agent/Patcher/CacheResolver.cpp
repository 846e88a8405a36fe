#include "Agent/Patcher/CacheResolver.h"

#include <algorithm>
#include <cstring>

#include "Agent/Log/AgentLog.h"
#include "Agent/Patcher/LoosePaths.h"
#include "Agent/Patcher/PatcherJobs.h"
#include "Packages/Pakvane/SFilePatchQueries.h"
#include "System/File/File.h"
#include "System/String/String.h"

namespace Agent {

namespace P = Vexmoor::Pakvane;

namespace {

// From the name's last "-" on, at most 9 characters, cut at the last ".": "-1234" of
// "patch-enUS-1234.PKV".
std::string BuildText(const char* fileName) {
    const char* dash = fileName ? std::strrchr(fileName, '-') : nullptr;
    if (!dash) return std::string();
    std::string text(dash, std::min<size_t>(std::strlen(dash), 9));
    const size_t dot = text.find_last_of('.');
    if (dot != std::string::npos) text.resize(dot);
    return text;
}

std::string FileNamePart(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

bool ArchiveFileName(uint64_t archive, std::string* out) {
    char name[1024] = {};
    if (!P::SFileGetArchiveName(archive, name, sizeof name)) return false;
    *out = FileNamePart(name);
    return true;
}

}  // namespace

uint64_t ICacheResolver::GetPatchTarget(uint64_t) {
    return 0;
}

uint64_t ICacheResolver::GetSoundTarget(uint64_t) {
    return 0;
}

char* ICacheResolver::ResolveLoosePath(const char*, char* buffer, size_t size) {
    if (buffer && size) buffer[0] = '\0';
    return buffer;
}

CacheResolver::CacheResolver(const std::string& dataPath, const std::string& updateIdentifier,
                             const std::string& locale, const char* baseFolder)
    : baseFolder_(baseFolder ? WithSeparator(baseFolder) : "base/"),
      updateIdentifier_(updateIdentifier),
      locale_(locale) {
    dataPath_ = dataPath;
    for (char& c : dataPath_)
        if (c == '\\') c = '/';
}

std::string CacheResolver::CachePath(const std::string& dataset, const char* kind,
                                     const std::string& build) const {
    const std::string folder =
        Vexmoor::String::EqualsNoCase(dataset.c_str(), "base") ? baseFolder_ : dataset + "/";
    // The name is formatted on its own, so that a '%' in the data path stays a character.
    const std::string name = "Cache/" + folder + kind + "-" + dataset + build + ".pkv";
    std::string path;
    Vexmoor::File::JoinPath(&path, dataPath_.c_str(), name.c_str());
    return path;
}

bool CacheResolver::BuildCachePath(uint64_t source, const char* fileName, const char* kind,
                                   std::string* out) const {
    std::string metadata;
    if (!P::SFileGetArchivePatchMetadata(source, &metadata)) return false;
    // The metadata text is the data set; a line end after it is not part of the name.
    const size_t end = metadata.find_first_of("\r\n");
    if (end != std::string::npos) metadata.resize(end);
    if (out) *out = CachePath(metadata, kind, BuildText(fileName));
    return true;
}

bool CacheResolver::GetCachePathForName(const char* name, const char* kind, std::string* out) const {
    const std::string fileName = FileNamePart(name ? name : "");
    std::string rest = fileName;
    const size_t lastDash = rest.find_last_of('-');
    if (lastDash != std::string::npos) rest.resize(lastDash);
    const size_t dash = rest.find_last_of('-');
    const std::string dataset = dash == std::string::npos ? rest : rest.substr(dash + 1);
    if (out) *out = CachePath(dataset, kind, BuildText(fileName.c_str()));
    return true;
}

uint64_t CacheResolver::GetPatchTarget(uint64_t source) {
    std::string fileName;
    if (!ArchiveFileName(source, &fileName)) return 0;
    if (fileName.compare(0, updateIdentifier_.size(), updateIdentifier_) != 0) return 0;
    std::string path;
    if (!BuildCachePath(source, fileName.c_str(), "patch", &path)) return 0;
    return P::SFileFindOpenArchive(path.c_str(), nullptr);
}

uint64_t CacheResolver::GetSoundTarget(uint64_t source) {
    std::string fileName;
    if (!ArchiveFileName(source, &fileName)) return 0;
    std::string path;
    const std::string data = WithSeparator(dataPath_);
    if (fileName.compare(0, updateIdentifier_.size(), updateIdentifier_) == 0) {
        if (!BuildCachePath(source, fileName.c_str(), "soundcache-patch", &path)) return 0;
    } else if (!locale_.empty() && fileName.find(locale_) != std::string::npos) {
        path = data + "Cache/" + locale_ + "/soundcache-" + locale_ + ".pkv";
    } else {
        static const struct {
            const char* name;
            const char* cache;
        } kShared[] = {{"expansion1.PKV", "Cache/soundcache-1.pkv"},
                       {"expansion2.PKV", "Cache/soundcache-2.pkv"},
                       {"expansion3.PKV", "Cache/soundcache-3.pkv"},
                       {"expansion4.PKV", "Cache/soundcache-4.pkv"},
                       {"sound.PKV", "Cache/soundcache-0.pkv"}};
        for (const auto& entry : kShared)
            if (Vexmoor::String::EqualsNoCase(fileName.c_str(), entry.name)) path = data + entry.cache;
        if (path.empty()) return 0;
    }
    return P::SFileFindOpenArchive(path.c_str(), nullptr);
}

char* LooseFileResolver::ResolveLoosePath(const char* name, char* buffer, size_t size) {
    if (!buffer || size == 0) return buffer;
    buffer[0] = '\0';
    if (!product_ || !name) return buffer;
    char forward[1024];
    Vexmoor::File::PathToForwardSlashes(name, forward, sizeof forward);
    char resolved[1024];
    product_->ResolveLooseFile(forward, resolved, sizeof resolved);
    const std::string folder = product_->GetInstallDir();
    if (!IsInsideFolder(resolved, folder) || NormalizePatchPath(resolved) == NormalizePatchPath(folder)) {
        LogOut(kAgentErrorsLog,
               "Patch Application - Loose file '%s' resolves outside the install folder '%s'\n", name,
               folder.c_str());
        return buffer;
    }
    Vexmoor::String::Copy(buffer, resolved, size);
    return buffer;
}

void LooseFileResolver::AttachLaunchCheck(ExtractJob& job) {
    if (!product_) return;
    const std::string launch = product_->GetLaunchPath(false);
    if (!Vexmoor::String::EqualsNoCase(job.GetOutputName().c_str(), launch.c_str())) return;
    Vexmoor::Jobs::RefPtr<Product> product = product_;
    job.SetCompletionCheck([product]() { return product->CanReplaceLaunchBinary(); });
}

}  // namespace Agent
