// Test support for the driver check: a folder per test process that holds the settings store
// (XDG_CONFIG_HOME), the launcher's log (the working folder), a recording "xdg-open" first on the
// PATH and a support folder per test; the product DRV current with its rule file served by the
// test; video devices of the test's choosing in place of the machine's probe.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QSettings>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Launcher/Core/Game.h"
#include "Launcher/Core/LogPaths.h"
#include "Launcher/Core/SystemInfo.h"
#include "Launcher/DriverCheck/DriverCheck.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "System/Log/Log.h"

namespace DriverCheckTest {

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// One video device of a hardware record.
struct Hardware {
    uint32_t vendor;
    uint32_t device;
    uint32_t renderer;
    uint32_t ramMiB;
    const char* model;
    int shader[2];
};

inline DriverCheck::VideoProbe Probe(std::vector<Hardware> devices) {
    return [devices](Kestrin::VideoHardwareInfo* info) {
        *info = Kestrin::VideoHardwareInfo();
        for (const Hardware& h : devices) {
            const uint32_t i = info->deviceCount++;
            info->vendorId[i] = h.vendor;
            info->deviceId[i] = h.device;
            info->rendererId[i] = h.renderer;
            info->videoMemoryMiB[i] = h.ramMiB;
            std::snprintf(info->model[i], sizeof info->model[i], "%s", h.model);
            info->shadingLanguage[i][0] = h.shader[0];
            info->shadingLanguage[i][1] = h.shader[1];
        }
        return true;
    };
}

class Fixture : public ::testing::Test {
protected:
    // The process's folder: the settings store's path and the log's are fixed at first use.
    static const fs::path& Folder() {
        static const fs::path folder = [] {
            std::string pattern = (fs::temp_directory_path() / "drivercheck-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
            const fs::path made = pattern;
            fs::create_directories(made / "config");
            fs::create_directories(made / "work");
            fs::create_directories(made / "bin");
            ::setenv("XDG_CONFIG_HOME", (made / "config").c_str(), 1);
            WriteText(made / "bin" / "xdg-open",
                      "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + (made / "opened").string() + "'\n");
            fs::permissions(made / "bin" / "xdg-open", fs::perms(0755));
            const char* path = getenv("PATH");
            ::setenv("PATH", ((made / "bin").string() + ":" + (path ? path : "")).c_str(), 1);
            fs::current_path(made / "work");
            return made;
        }();
        // Gone with the process.
        static const struct Remover {
            fs::path path;
            ~Remover() {
                std::error_code ignored;
                fs::current_path("/", ignored);
                fs::remove_all(path, ignored);
            }
        } remover{folder};
        return folder;
    }

    void SetUp() override {
        const fs::path& folder = Folder();
        // Qt fixes its settings folder at the first store of the process, which an earlier test
        // of the same program may have opened under its own XDG_CONFIG_HOME.
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope,
                               QString::fromStdString((folder / "config").string()));
        fs::remove_all(folder / "config" / "Vexmoor");
        fs::remove(folder / "opened");
        support_ = folder / ("support-" + std::to_string(++serial_));
        fs::remove_all(support_);
        DriverCheck::SetSupportFolder(support_.string());
        DriverCheck::ResetSettingsName();
        Kestrin::InstallProductSpecificFactory();
        Kestrin::GameRegistry::Teardown();
        Kestrin::GameRegistry::Instance().SetCurrentProductCode("DRV");
        game_ = Kestrin::GetCurrentGame();
        savedServices_ = Kestrin::GetProductServices();
        logStart_ = ReadText(Kestrin::GetLogFilePath()).size();
    }

    void TearDown() override {
        DriverCheck::SetVideoProbe({});
        DriverCheck::SetSupportFolder(std::string());
        Kestrin::SetProductServices(savedServices_);
        Kestrin::GameRegistry::Teardown();
        fs::remove_all(support_);
    }

    // The rule file of the current product is served from this base ("http://127.0.0.1:port").
    void ServeRulesFrom(const std::string& base) {
        Kestrin::ProductServices services = savedServices_;
        services.versionService = base;
        Kestrin::SetProductServices(services);
    }
    static const char* RulesPath() { return "/update/DRV-video-enUS.txt"; }

    fs::path CachePath() const { return support_ / "DRV-driverinfo.txt"; }

    // The launcher's log written since the test began.
    std::string Log() const {
        const std::string text = ReadText(Kestrin::GetLogFilePath());
        return text.size() > logStart_ ? text.substr(logStart_) : std::string();
    }

    // What the recording "xdg-open" was handed, a line per call.
    std::string Opened() const { return ReadText(Folder() / "opened"); }

    QString Setting(const QString& key) const {
        QSettings settings(QStringLiteral("Vexmoor"), QStringLiteral("Launcher.DriverInfo-DRV"));
        return settings.value(key).toString();
    }

    fs::path support_;
    Kestrin::Game* game_ = nullptr;
    Kestrin::ProductServices savedServices_;
    size_t logStart_ = 0;
    static inline int serial_ = 0;
};

}  // namespace DriverCheckTest
