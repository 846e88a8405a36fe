#include "Agent/Products/Product.h"

#include "Agent/Admin/AdminPaths.h"
#include "Agent/Json/JsonAccess.h"
#include "System/File/File.h"

namespace Agent {

namespace {

constexpr const char* kPlaceholderArchiveName = "placeholderArchive.temp";
constexpr std::uint32_t kSparseArchiveBits = 0x3;

}  // namespace

void Product::Apply(const ::Json::Object& record) {
    if (std::string folder; Json::GetString(record, "install_dir", &folder)) SetInstallDir(std::move(folder));
    Json::GetString(record, "data_dir", &dataDir_);
    Json::GetUInt(record, "use_sparse", &useSparse_);
    if (record.Find("on_update_events")) ReadUpdateEvents(record);
}

void Product::SetInstallDir(std::string folder) {
    installDir_ = std::move(folder);
    if (!installDir_.empty()) Admin::AddKnownRoot(installDir_);
}

std::string Product::GetDataPath() const {
    char joined[1024];
    Vexmoor::File::MakePath(joined, sizeof joined, installDir_.c_str(), dataDir_.c_str());
    char forward[1024];
    Vexmoor::File::PathToForwardSlashes(joined, forward, sizeof forward);
    return forward;
}

std::string Product::GetPlaceholderArchivePath() const {
    std::string path;
    Vexmoor::File::JoinPath(&path, GetDataPath().c_str(), kPlaceholderArchiveName);
    return path;
}

void Product::RemovePlaceholderArchive() const {
    if ((useSparse_ & kSparseArchiveBits) == 0) return;
    Vexmoor::File::Delete(GetPlaceholderArchivePath().c_str());
}

bool Product::ReadUpdateEvents(const ::Json::Object& record) {
    ::Json::Array events;
    if (!Json::GetArray(record, "on_update_events", &events)) return false;
    updateEvents_.clear();
    bool added = false;
    for (const ::Json::Element& event : events) {
        if (event.IsObject() && CreateUpdateEvent(event.AsObject(), &updateEvents_)) added = true;
    }
    return events.empty() || added;
}

bool Product::RunUpdateEvents() {
    // A copy of the references: an action may lead to the list being read anew.
    const UpdateEventList events = updateEvents_;
    for (const auto& event : events) {
        if (!event->Run(*this)) return false;
    }
    return true;
}

}  // namespace Agent
