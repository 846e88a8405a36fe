// Platform queries that the Agent's product, download, update and administrator code share: the
// proxy for a URL, free disk space, checks on install folders, named root folders, child processes
// of a launched program, stopping or raising a process, network reachability and the local address.
// Every function may run on any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Agent {

// ---- Proxies ------------------------------------------------------------------------------------

// The proxy settings handed to the torrent library and the web-seed connections; `type` uses the
// library's numbering (0 none, 4 HTTP).
struct ProxySettings {
    enum Type : int { None = 0, Http = 4 };
    int type = None;
    std::string hostname;
    int port = 0;
};

// One proxy that applies to a URL, as the system's proxy configuration lists them.
struct ProxyEntry {
    enum Type { None, Http, Https, AutoConfiguration, Other };
    Type type = None;
    std::string host;
    int port = 0;
    std::string configurationUrl;  // AutoConfiguration only: the script's address
};

// Runs an automatic-configuration script for a URL: false when the script cannot be started;
// otherwise true, with *arrived telling whether a result list came back in time.
using ProxyScriptRunner = std::function<bool(const std::string& scriptUrl, const std::string& url,
                                             std::vector<ProxyEntry>* result, bool* arrived)>;

// No proxy by default; an HTTP proxy with the host before the first ':' (outside brackets) and
// the port after it when CopyProxyForUrl finds one.
ProxySettings FindSystemProxy(const char* url);
// The proxy that applies to the URL as "host:port"; false when none does.
bool CopyProxyForUrl(const char* url, std::string* out);
// The proxies that apply to the URL from the standard environment variables ("http_proxy",
// "https_proxy", "all_proxy" and their upper-case forms, "no_proxy" exclusions): a one-entry
// list, of type None when no proxy applies.
std::vector<ProxyEntry> ProxiesForUrl(const char* url);
// The first HTTP or HTTPS entry as "host:port". An automatic-configuration entry is answered by
// the list its script gives (the rest of this list is then not looked at); one whose script
// cannot be started is passed over. The runner may be empty: no script can be started then.
bool SelectProxy(const char* url, const std::vector<ProxyEntry>& list, std::string* out,
                 const ProxyScriptRunner& runner = {});

// ---- Disks and folders --------------------------------------------------------------------------

inline constexpr std::uint64_t kLowDiskSpaceBytes = 100000000;

// True when the volume holding the running Agent bundle has less than 100000000 bytes free.
bool IsLowOnDiskSpace();
// The same for the volume of any path (free space that cannot be read counts as none).
bool IsLowOnDiskSpaceAt(const char* path);
// True when the path (back slashes read as slashes) begins with "/System", ignoring case.
bool IsUnderSystemFolder(const char* path);
// True when the path lies on a removable or ejectable disk (a USB disk, a card reader), read from
// the block devices under /sys; false for anything else and when the device cannot be found.
bool IsRemovableVolume(const char* path);
// The mount source ("/dev/sdb1") of the first mount of device `major:minor` in a text laid out as
// /proc/self/mountinfo; empty when no line names the device or that line has no source.
std::string FindMountSource(const std::string& mountinfo, unsigned major, unsigned minor);
// The same for a block device number, with the sysfs tree under `sysRoot` (normally "/sys").
bool IsRemovableBlockDevice(const std::string& sysRoot, unsigned major, unsigned minor);

// The root names that ResolveRootFolder knows.
inline constexpr const char* kRootInstallFolder = "install_dir";
inline constexpr const char* kRootDesktop = "desktop";
inline constexpr const char* kRootCommonDesktop = "common_desktop";
inline constexpr const char* kRootProgramsMenu = "programs_menu";
inline constexpr const char* kRootCommonProgramsMenu = "common_programs_menu";

// The install folder of a product (a product's uid or URI text); false when it is unknown.
using ProductFolderLookup = std::function<bool(const char* product, std::string* folder)>;
// Installed by the product records; empty (the default) knows no product.
void SetProductFolderLookup(ProductFolderLookup lookup);
// The lookup in use now, so that a caller that replaces it for a while can put it back.
ProductFolderLookup GetProductFolderLookup();

// The folder of a root name: "install_dir" the product's install folder (needs a product),
// "desktop" and "common_desktop" the desktop, "programs_menu" and "common_programs_menu" the
// user's applications menu folder. False for any other name and when the folder is unknown.
bool ResolveRootFolder(const char* rootName, const char* product, std::string* out);

// ---- Processes ----------------------------------------------------------------------------------

// A child of the process `parent`: up to 3 passes over the process table, 250 ms apart. On success
// *processId is the child and *bundlePath the bundle of its program (or the program itself).
bool FindChildProcessOf(pid_t parent, pid_t* processId, std::string* bundlePath);
// One pass over a /proc tree rooted at `procRoot` (normally "/proc").
bool FindChildProcessIn(const std::string& procRoot, pid_t parent, pid_t* processId, std::string* bundlePath);
// Sends SIGKILL; false for an id of 0 or less (those would name process groups or every process).
bool KillProcess(pid_t processId);
// False for an id of 0 or less and when no such process exists; true otherwise. There is no
// desktop-wide front process to hand over to here, so nothing else is done.
bool BringProcessToFront(pid_t processId);

// ---- Network ------------------------------------------------------------------------------------

// False only when the network is down: the kernel has no route towards the Internet. Passive: no
// packet is sent and no name is looked up.
bool IsNetworkReachable();
// The opposite question: no way out is known.
bool IsNetworkDown();
// False when the kernel has no route to the IPv4 address (dotted text) or the text is no address.
bool IsRouteAvailable(const char* address);
// The primary local IPv4 address in dotted decimal; "0.0.0.0" when there is none.
void GetLocalAddressText(std::string* out);

}  // namespace Agent
