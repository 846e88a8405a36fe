#include "Agent/Products/Installer.h"

#include "Agent/Json/JsonAccess.h"

namespace Agent {

Installer::Installer(const ::Json::Object& definition) {
    Json::GetString(definition, "tome_dir", &tomeDir_);
    Json::GetString(definition, "tome_path", &tomePath_);
    Json::GetString(definition, "tome_torrent", &tomeTorrent_);
}

std::string Installer::GetTomePath() const {
    if (!downloadFolder_.empty()) return downloadFolder_;
    if (!tomePath_.empty()) return tomePath_;
    return tomeDir_;
}

}  // namespace Agent
