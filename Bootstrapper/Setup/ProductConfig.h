// The product the Bootstrapper is built for, Tharvex II, and its three release channels: the
// channel-dependent names, the patch service's address, the search for a game already installed
// and the game's product locale. The patch service's domain, its two test labels and the help
// link host are settings; their defaults lie under ".invalid" and must be set for a deployment.
#pragma once

#include <cstdint>
#include <string>

namespace Bootstrapper {

enum ReleaseChannel : int32_t { kChannelRetail = 0, kChannelBeta = 1, kChannelPublicTest = 2 };

inline constexpr const char* kGameAppName = "Tharvex II.app";
inline constexpr const char* kRetailPrefsKey = "Tharvex II Retail";
inline constexpr const char* kRetailPrefsValue = "InstallPath";
inline constexpr const char* kCoreDataArchive = "Mods/Core.TX2Mod/Base.TX2Data";
inline constexpr const char* kProductLocaleFile = "ProductLocale.txt";
inline constexpr const char* kSetupWindowTitleKey = "WindowTitle_TX2Setup";

struct ProductSettings {
    std::string patchServiceDomain = "patch.orvalis.invalid";
    std::string testLabel = "test";          // beta and public test, every locale but the two below
    std::string chinaTestLabel = "test-cn";  // beta and public test, "zhCN" and "enCN"
    std::string helpLinkHost = "help.orvalis.invalid";  // the locale goes in front as first label
};

const ProductSettings& GetProductSettings();
// Set before other threads read them (the launch manager does so at start).
void SetProductSettings(const ProductSettings& settings);

// The process-wide channel; retail until set.
int32_t GetReleaseChannel();
void SetReleaseChannel(int32_t channel);
// Beta when the name contains "Beta", else public test when it contains "Public" and "Test",
// else retail (case matters: "beta" is retail). True when a word was found.
bool DetectReleaseChannel(const char* processName);

// "BT2R", "BT2B" or "BT2T".
std::string GetProgramCode();
// "t2", or "t2_beta" on the beta channel.
std::string GetProductPrefix();
// "--ptr" on the public-test channel, else empty.
std::string GetChannelLaunchOption();
// "Tharvex II Setup.app", "Tharvex II Beta Setup.app" or "Tharvex II Public Test Setup.app".
std::string GetSetupAppName();

// "http://<label>.<domain>:1119/patch": the label is the locale on retail and a test label on the
// other channels (the China label for "zhCN" and "enCN" in any case).
std::string BuildPatchServiceUrl(const char* locale);

// The folder two levels above the one holding the bundle when it holds "Tharvex II.app", else the
// retail game's install folder of the preference store when "Tharvex II.app" is in it, else
// empty. Never with a trailing separator.
std::string FindLegacyGameFolder(const std::string& appBundlePath);
// The same for the running application bundle.
std::string FindLegacyGameFolder();

// The locale in "ProductLocale.txt" of the game's core data archive below `folder` (UTF-16 with
// byte-order mark or 8-bit); "enUS" when the archive or file is missing or the text is not four
// ASCII letters.
std::string ReadProductLocale(const char* folder);

// True for exactly four ASCII letters.
bool IsLocaleText(const std::string& text);

}  // namespace Bootstrapper
