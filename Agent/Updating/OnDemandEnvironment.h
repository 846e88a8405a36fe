// What an on-demand update uses around it: the clock, the free space of the application's volume,
// the product refresh and streaming calls, the makers of its components and the publication of an
// installed product. `Default` gives the Agent's own; tests replace single entries with scripted
// ones.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Agent/Engine/UpdateComponent.h"
#include "System/Jobs/Job.h"

namespace Agent {

class InstallerHandshaking;
class Product;

using UpdateComponentRef = Vexmoor::Jobs::RefPtr<IUpdateComponent>;

struct OnDemandEnvironment {
    // Monotonic nanoseconds.
    std::function<int64_t()> now;
    // Bytes free on the volume of the running application.
    std::function<uint64_t()> freeSpace;
    // Product::RefreshState.
    std::function<int32_t(Product&, int32_t flags)> refresh;
    std::function<bool(Product&)> initializeStreaming;
    std::function<void()> shutdownStreaming;

    // Source 1 of an install: the install task for the product and its form, with the two
    // callbacks it reports its download rate and remaining amount through.
    std::function<UpdateComponentRef(Product&, const InstallerHandshaking*, std::function<void(int32_t)> rate,
                                     std::function<void(int64_t)> remaining)>
        makeInstaller;
    // Source 1 of an update: a rebase, or a migration when the flag is set. Null: none can be made.
    std::function<UpdateComponentRef(Product&, bool migration)> makeRebase;
    // Source 2: the local patch component (Agent::Updater) when the old updater is chosen, else
    // the loose-file patcher. The choice is made by the caller, from the product's flag as it
    // stands after the run's refresh.
    std::function<UpdateComponentRef(Product&, bool oldUpdater)> makeUpdater;
    // Source 4.
    std::function<UpdateComponentRef(Product&)> makePatcher;
    // Source 3, for the product's torrent file (known to exist), with its download settings made
    // for the product and the selected section thresholds.
    std::function<UpdateComponentRef(Product&, const std::vector<int32_t>& thresholds)> makeDownloader;
    // Lets the old updater (source 2) go on once the download finished its first section; a
    // loose-file patcher has nothing to be let go.
    std::function<void(IUpdateComponent&)> proceed;

    // Installation complete: publishes the product as /game/<uid>; false when /game is missing or
    // the resource could not be made.
    std::function<bool(Product&)> publish;
    // Writes ".agent.db" into the product's folder and asks for a database flush.
    std::function<bool(Product&)> writeRecord;
    // The installer's impediment text (sources 1 and 2), read while the impeded run holds the
    // engine; a failure's text comes with the failure's report.
    std::function<std::string()> installerImpediment;

    static OnDemandEnvironment Default();
    // Entries left empty take the default's.
    void FillFrom(const OnDemandEnvironment& defaults);
};

}  // namespace Agent
