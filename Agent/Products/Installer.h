// The install component, as far as finding the tome (the install package) goes: the folder it
// downloaded the tome into, and the tome entries of the product definition it installs.
#pragma once

#include <string>

#include "Shared/Json/Json.h"

namespace Agent {

class Installer {
public:
    Installer() = default;
    // Takes "tome_dir", "tome_path" and "tome_torrent" from the product definition.
    explicit Installer(const ::Json::Object& definition);

    // Empty until the tome was downloaded into a temporary folder.
    const std::string& GetDownloadFolder() const { return downloadFolder_; }
    void SetDownloadFolder(std::string folder) { downloadFolder_ = std::move(folder); }

    const std::string& GetTomeDir() const { return tomeDir_; }
    const std::string& GetTomeFilePath() const { return tomePath_; }
    // A tome that is downloaded first when not empty.
    const std::string& GetTomeTorrent() const { return tomeTorrent_; }

    // The download folder when there is one, else "tome_path" when not empty, else "tome_dir".
    std::string GetTomePath() const;

private:
    std::string downloadFolder_;
    std::string tomeDir_;
    std::string tomePath_;
    std::string tomeTorrent_;
};

}  // namespace Agent
