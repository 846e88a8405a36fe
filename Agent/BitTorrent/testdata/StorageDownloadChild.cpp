// A download in a process of its own, for the tests that kill it or run it
// on a small volume: downloads a publisher torrent through our storage from
// a peer on a loopback port, optionally at a limited rate, and exits once
// every wanted piece is present and every completed loose file was
// finalised: 0 when no ".part" is left, 3 when some are, the error number
// when the torrent stopped with a file error, 4 for bad arguments.
//   StorageDownloadChild <torrent file> <save path> <peer port> [bytes per second]
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Agent/BitTorrent/testdata/StorageSession.h"

int main(int argc, char** argv) {
    using namespace Shared::BitTorrent;
    using namespace Shared::BitTorrent::Testing;
    if (argc < 4) return 4;
    std::ifstream in(argv[1], std::ios::binary);
    const std::string torrent((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PublisherTorrent parsed;
    std::string error;
    if (!ParsePublisherTorrent(torrent, &parsed, &error)) return 4;
    std::set<int> loose;
    for (std::size_t i = 0; i < parsed.extras.files.size(); ++i) {
        const std::string& type = parsed.extras.files[i].type;
        if (type != "streaming" && type != "alignment" &&
            parsed.info->files().file_size(lt::file_index_t(static_cast<int>(i))) > 0)
            loose.insert(static_cast<int>(i));
    }
    StorageSession session;
    if (argc > 4) {
        lt::settings_pack pack;
        pack.set_int(lt::settings_pack::download_rate_limit, std::atoi(argv[4]));
        session.Session().apply_settings(pack);
    }
    lt::torrent_handle handle = session.Add(torrent, argv[2]);
    if (!handle.is_valid()) return 4;
    ConnectLoopback(handle, static_cast<std::uint16_t>(std::atoi(argv[3])));
    int result = 0;
    session.WaitFor(
        [&] {
            const lt::torrent_status status = handle.status();
            if (status.errc) {
                result = status.errc.value();
                return true;
            }
            // Files complete before the session started are assembled at set-up and never reported.
            bool finalised = true;
            for (int i : loose)
                if (!session.Completed().count(i) &&
                    std::filesystem::exists(std::string(argv[2]) + "/" +
                                            parsed.info->files().file_path(lt::file_index_t(i)) + ".part"))
                    finalised = false;
            return status.is_seeding && finalised;
        },
        std::chrono::seconds(600));
    if (result != 0) return result;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[2]))
        if (entry.path().extension() == ".part") return 3;
    return 0;
}
