// The installed-product record, as far as the post-update actions and the product paths need it:
// the install and data folders, the sparse-archive word and the list of post-update actions.
#pragma once

#include <cstdint>
#include <string>

#include "Agent/PostUpdate/UpdateEvent.h"
#include "Shared/Json/Json.h"
#include "System/Lock/RefCounted.h"

namespace Agent {

class Product : public Vexmoor::Lock::RefCounted {
public:
    Product() = default;
    ~Product() override = default;

    // Takes "install_dir", "data_dir", "use_sparse" and "on_update_events" from a product record;
    // members that are missing or of another type leave their field as it was.
    void Apply(const ::Json::Object& record);

    const std::string& GetInstallDir() const { return installDir_; }
    // Also makes the folder one of the Agent's known roots, where its actions may work.
    void SetInstallDir(std::string folder);
    const std::string& GetDataDir() const { return dataDir_; }
    void SetDataDir(std::string folder) { dataDir_ = std::move(folder); }
    std::uint32_t GetUseSparse() const { return useSparse_; }
    void SetUseSparse(std::uint32_t word) { useSparse_ = word; }

    // "install_dir" and "data_dir" joined by one separator, with forward slashes only.
    std::string GetDataPath() const;
    // "placeholderArchive.temp" in the data path.
    std::string GetPlaceholderArchivePath() const;
    // Deletes the placeholder archive when "use_sparse" has bit 0 or 1 set; the outcome is ignored.
    void RemovePlaceholderArchive() const;

    // Replaces the post-update actions with the objects of the record's "on_update_events" array
    // that make an action (the others are skipped); true when the array was empty or something was
    // added, false (list untouched) when the record has no such array.
    bool ReadUpdateEvents(const ::Json::Object& record);
    // Runs the actions in order; the first that fails ends the run with false.
    bool RunUpdateEvents();
    const UpdateEventList& GetUpdateEvents() const { return updateEvents_; }

private:
    std::string installDir_;
    std::string dataDir_;
    std::uint32_t useSparse_ = 0;
    UpdateEventList updateEvents_;
};

}  // namespace Agent
