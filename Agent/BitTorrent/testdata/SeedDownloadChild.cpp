// A download from direct seeds alone in a process of its own, for the test
// that kills it: the session driver adds the torrent (whose "direct download"
// names the seeds) and the process exits 0 once the torrent finished, 4 for
// bad arguments, 5 when it did not finish in time.
//   SeedDownloadChild <torrent file> <save path>
#include <fstream>
#include <iterator>

#include "Agent/BitTorrent/Downloader.h"
#include "Agent/BitTorrent/testdata/RecordingSink.h"

int main(int argc, char** argv) {
    using namespace Shared::BitTorrent;
    if (argc < 3) return 4;
    std::ifstream in(argv[1], std::ios::binary);
    const std::string torrent((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Testing::RecordingSink sink;
    DownloaderSetup setup;
    setup.sink = &sink;
    setup.listenAddress = "127.0.0.1";
    setup.networkFeatures = false;
    Shared::BitTorrent::Downloader downloader(std::move(setup));
    if (downloader.AddTorrentFromBuffer(&sink, torrent, argv[2], TorrentAddOptions{}) == nullptr) return 4;
    return sink.WaitForLine("finished") ? 0 : 5;
}
