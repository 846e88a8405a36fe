#include "Agent/BitTorrent/SeedConnection.h"

#include <algorithm>
#include <cstring>

#include "Agent/BitTorrent/TorrentWeb.h"

namespace Shared::BitTorrent {

namespace lt = libtorrent;

namespace {

constexpr uint64_t kSecondUs = 1000000;
constexpr uint64_t kRetryAfterFailureUs = 30 * kSecondUs;
// Requests in flight to one seed, each on a kept-alive connection of its own.
constexpr size_t kLanes = 4;
// What curl reads at a time; under a rate cap, a part of a second's worth.
constexpr long kReadSize = 512 * 1024;
// A whole-file answer is read on past its range only when little is left, to keep the
// connection; otherwise the transfer ends there.
constexpr int64_t kDrainLimit = 256 * 1024;

}  // namespace

void RateMeter::Sample(uint64_t nowUs, int64_t total) {
    samples_.emplace_back(nowUs, total);
    while (samples_.size() > 1 && nowUs - samples_.front().first > 5 * kSecondUs) samples_.pop_front();
    const uint64_t span = nowUs - samples_.front().first;
    rate_ = span == 0 ? 0 : int64_t(double(total - samples_.front().second) * 1e6 / double(span));
}

SeedConnection::Lane::~Lane() {
    if (easy != nullptr) curl_easy_cleanup(easy);
}

SeedConnection::SeedConnection(const std::shared_ptr<TorrentWeb>& owner, std::shared_ptr<WebSeed> seed)
    : owner_(owner), seed_(std::move(seed)), workingUrl_(seed_->url) {}

SeedConnection::~SeedConnection() {
    if (closed_ || multi_ == nullptr) return;
    for (const auto& lane : lanes_)
        if (lane->busy) multi_->Remove(lane->easy);
}

std::string SeedConnection::Client() const {
    return server_.empty() ? workingUrl_ : server_;
}

void SeedConnection::SetRateLimit(int32_t bytesPerSecond) {
    // The library's rule for connection limits: negative is none, 1 to 9 is 10.
    limit_ = bytesPerSecond < 0 ? 0 : (bytesPerSecond > 0 && bytesPerSecond < 10 ? 10 : bytesPerSecond);
}

bool SeedConnection::MultiFile() const {
    const std::shared_ptr<TorrentWeb> owner = owner_.lock();
    if (!owner) return false;
    // A torrent of one file named by the torrent's name; a "files" list of one file is a folder.
    const lt::file_storage& files = owner->setup_.info->orig_files();
    return files.num_files() != 1 || files.file_path(lt::file_index_t(0)).find('/') != std::string::npos ||
           files.file_path(lt::file_index_t(0)).find('\\') != std::string::npos;
}

void SeedConnection::Start() {
    const std::shared_ptr<TorrentWeb> owner = owner_.lock();
    if (!owner) return;
    if (!SplitUrl(seed_->url, &url_)) {
        Fail("invalid URL", kRetryAfterFailureUs);
        return;
    }
    // The user part of an authority is no login the seeds use: it is left out.
    const std::string host = url_.host.find(':') != std::string::npos ? "[" + url_.host + "]" : url_.host;
    base_ = std::string(url_.tls ? "https://" : "http://") + host + ":" + std::to_string(url_.port);
    multi_ = &owner->service_.Multi();
    seed_->connected = true;
    seed_->lastReceiveUs = owner->Now();
    refillUs_ = owner->Now();
    const int32_t limit = owner->service_.Values().directSeedDownloadLimit.load();
    if (limit != 0) SetRateLimit(limit);
    userAgent_ = owner->setup_.peerId.substr(0, 8);
    // The working URL names what the requests ask for: the folder with its '/', or the file.
    const std::string name = EscapeUrlText(owner->setup_.info->name(), true);
    if (MultiFile()) {
        if (workingUrl_.empty() || workingUrl_.back() != '/') workingUrl_ += '/';
    } else if (!workingUrl_.empty() && workingUrl_.back() == '/') {
        workingUrl_ += name;
    }
    for (size_t i = 0; i < kLanes; ++i) {
        lanes_.push_back(std::make_unique<Lane>());
        lanes_.back()->owner = this;
    }
    started_ = true;
    StartLanes();
}

std::string SeedConnection::FilePath(int file) const {
    const std::shared_ptr<TorrentWeb> owner = owner_.lock();
    if (!owner) return {};
    std::string path = owner->setup_.info->orig_files().file_path(lt::file_index_t(file));
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string SeedConnection::RequestUrl(int file) const {
    const std::shared_ptr<TorrentWeb> owner = owner_.lock();
    if (!owner) return {};
    // The path part gets its '/' (several files) or the torrent's name (one file) first.
    std::string path = url_.path;
    if (MultiFile()) {
        if (path.empty() || path.back() != '/') path += '/';
        path += EscapeUrlText(FilePath(file), true);
    } else if (path.empty()) {
        path = "/" + EscapeUrlText(owner->setup_.info->name(), true);
    } else if (path.back() == '/') {
        path += EscapeUrlText(owner->setup_.info->name(), true);
    }
    return base_ + path;
}

void SeedConnection::Poke() {
    if (closed_ || !started_) return;
    // Transfers held back by the cap go on once there are tokens again (or the cap is gone).
    for (const auto& lane : lanes_) {
        if (!lane->busy || !lane->paused) continue;
        if (limit_ > 0) {
            Refill();
            if (tokens_ < 1) continue;
        }
        lane->paused = false;
        curl_easy_pause(lane->easy, CURLPAUSE_CONT);
        multi_->Kick();
        if (closed_) return;
    }
    StartLanes();
}

void SeedConnection::Refill() {
    const std::shared_ptr<TorrentWeb> owner = owner_.lock();
    if (!owner) return;
    const uint64_t now = owner->Now();
    if (now > refillUs_)
        tokens_ = std::min(double(limit_), tokens_ + double(limit_) * double(now - refillUs_) / 1e6);
    refillUs_ = now;
}

bool SeedConnection::PickMore() {
    const std::shared_ptr<TorrentWeb> owner = owner_.lock();
    if (!owner || closed_) return false;
    const lt::torrent_info& info = *owner->setup_.info;
    const lt::file_storage& files = info.orig_files();
    const int pieceLength = info.piece_length();
    // Pieces worth 1 MiB a request, at least one.
    const size_t most = std::max<size_t>(1, size_t(1048576 / std::max(1, pieceLength)));
    std::vector<int32_t> pieces;
    if (!owner->PickPieces(*seed_, most, &pieces)) return false;

    const std::vector<FileExtras>& extras = owner->setup_.files;
    std::vector<int32_t> zeros;  // pieces of nothing but alignment
    // Runs of consecutive pieces, in the order picked: each file's part of a run is one request.
    for (size_t begin = 0; begin < pieces.size();) {
        size_t end = begin + 1;
        while (end < pieces.size() && pieces[end] == pieces[end - 1] + 1) ++end;
        const int32_t first = pieces[begin];
        int64_t runBytes = 0;
        for (size_t i = begin; i < end; ++i) {
            Job& job = jobs_[pieces[i]];
            job.data.assign(size_t(info.piece_size(lt::piece_index_t(pieces[i]))), '\0');
            job.partsLeft = 0;
            runBytes += int64_t(job.data.size());
        }
        const std::vector<lt::file_slice> map = files.map_block(lt::piece_index_t(first), 0, int(runBytes));
        int64_t position = 0;  // in the run
        for (const lt::file_slice& part : map) {
            const int64_t at = position;
            position += part.size;
            if (part.size <= 0) continue;
            const int file = static_cast<int>(part.file_index);
            if (size_t(file) < extras.size() && extras[size_t(file)].type == "alignment")
                continue;  // never asked for: the job's bytes are zeros already
            Request request;
            request.file = file;
            request.offset = part.offset;
            request.size = part.size;
            for (int64_t done = 0; done < part.size;) {
                const int64_t inRun = at + done;
                Target target;
                target.piece = first + int32_t(inRun / pieceLength);
                target.pieceOffset = inRun % pieceLength;
                target.at = done;
                target.size = std::min(part.size - done, int64_t(pieceLength) - target.pieceOffset);
                done += target.size;
                ++jobs_[target.piece].partsLeft;
                request.targets.push_back(target);
            }
            queue_.push_back(std::move(request));
        }
        for (size_t i = begin; i < end; ++i)
            if (jobs_[pieces[i]].partsLeft == 0) zeros.push_back(pieces[i]);
        begin = end;
    }
    for (const int32_t piece : zeros) {
        auto found = jobs_.find(piece);
        std::vector<char> data = std::move(found->second.data);
        jobs_.erase(found);
        owner->DeliverPiece(seed_, piece, std::move(data));
    }
    return true;
}

void SeedConnection::StartLanes() {
    if (closed_ || !started_) return;
    // Until the seed has answered one range well, one request at a time: a refusing or broken
    // seed is asked once, not once a lane.
    const size_t allowed = proven_ ? lanes_.size() : 1;
    for (size_t i = 0; i < allowed && !closed_; ++i) {
        Lane& lane = *lanes_[i];
        if (lane.busy) continue;
        while (queue_.empty() && !closed_)
            if (!PickMore()) break;
        if (queue_.empty() || closed_) return;
        Request request = std::move(queue_.front());
        queue_.pop_front();
        if (!StartRequest(lane, std::move(request))) return;
    }
}

bool SeedConnection::StartRequest(Lane& lane, Request request) {
    if (lane.easy == nullptr) {
        lane.easy = curl_easy_init();
        if (lane.easy == nullptr) {
            Fail("out of memory", kRetryAfterFailureUs);
            return false;
        }
        CURL* e = lane.easy;
        CurlMulti::Prepare(e);
        curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(e, CURLOPT_USERAGENT, userAgent_.c_str());
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &SeedConnection::HeaderThunk);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &lane);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &SeedConnection::WriteThunk);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &lane);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, lane.error);
    }
    lane.request = std::move(request);
    lane.collector.Reset();
    lane.head = HttpResponseHead();
    lane.headDone = lane.headInvalid = lane.enough = lane.paused = false;
    lane.judgement = SeedJudgement();
    lane.skip = lane.received = lane.bodyRead = 0;
    lane.error[0] = '\0';
    const std::string url = RequestUrl(lane.request.file);
    const std::string range = std::to_string(lane.request.offset) + "-" +
                              std::to_string(lane.request.offset + lane.request.size - 1);
    curl_easy_setopt(lane.easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(lane.easy, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(lane.easy, CURLOPT_BUFFERSIZE,
                     limit_ > 0 ? std::clamp<long>(limit_ / 4, 1024, kReadSize) : kReadSize);
    if (!multi_->Add(lane.easy, &lane)) {
        Fail("cannot start a request", kRetryAfterFailureUs);
        return false;
    }
    lane.busy = true;
    return true;
}

size_t SeedConnection::HeaderThunk(char* data, size_t size, size_t count, void* lane) {
    Lane& l = *static_cast<Lane*>(lane);
    return l.owner->OnHeader(l, std::string_view(data, size * count));
}

size_t SeedConnection::WriteThunk(char* data, size_t size, size_t count, void* lane) {
    Lane& l = *static_cast<Lane*>(lane);
    return l.owner->OnBody(l, data, size * count);
}

size_t SeedConnection::OnHeader(Lane& lane, std::string_view line) {
    const std::shared_ptr<TorrentWeb> owner = owner_.lock();
    if (!owner || closed_) return 0;
    seed_->lastReceiveUs = owner->Now();
    if (lane.headDone) return line.size();  // trailers
    const HeadParse parsed = lane.collector.Add(line, &lane.head);
    if (parsed == HeadParse::kIncomplete) return line.size();
    if (parsed == HeadParse::kInvalid) {
        lane.headInvalid = true;
        return 0;
    }
    lane.headDone = true;
    if (address_.empty()) {
        char* ip = nullptr;
        if (curl_easy_getinfo(lane.easy, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip != nullptr)
            address_ = ip;
    }
    const lt::file_storage& files = owner->setup_.info->orig_files();
    SeedAsk ask;
    ask.offset = lane.request.offset;
    ask.size = lane.request.size;
    ask.fileStart = files.file_offset(lt::file_index_t(lane.request.file));
    ask.pieceLength = files.piece_length();
    ask.totalSize = files.total_size();
    ask.escapedPath = EscapeUrlText(FilePath(lane.request.file), true);
    ask.folderUrl = url_.path.empty() || url_.path.back() == '/';
    lane.judgement = JudgeSeedAnswer(lane.head, ask);
    if (lane.judgement.verdict != SeedVerdict::kBody) return 0;  // acted on once curl is done
    if (const std::string* server = lane.head.Header("server"))
        server_ = "URL seed @ " + url_.host + " (" + *server + ")";
    lane.skip = lane.judgement.skip;
    return line.size();
}

size_t SeedConnection::OnBody(Lane& lane, const char* data, size_t size) {
    const std::shared_ptr<TorrentWeb> owner = owner_.lock();
    if (!owner || closed_ || !lane.headDone || lane.judgement.verdict != SeedVerdict::kBody) return 0;
    if (limit_ > 0) {
        Refill();
        if (tokens_ < std::min(double(size), double(limit_))) {
            lane.paused = true;  // the same bytes come again once the tick lifts the pause
            return CURL_WRITEFUNC_PAUSE;
        }
        tokens_ -= double(size);
    }
    seed_->lastReceiveUs = owner->Now();
    size_t used = 0;
    if (lane.skip > 0) {
        const size_t skipped = size_t(std::min<int64_t>(lane.skip, int64_t(size)));
        lane.skip -= int64_t(skipped);
        used += skipped;
    }
    const Request& request = lane.request;
    if (used < size && lane.received < request.size) {
        const int64_t take = std::min<int64_t>(request.size - lane.received, int64_t(size - used));
        const int64_t from = lane.received, to = lane.received + take;
        for (const Target& target : request.targets) {
            const int64_t a = std::max(from, target.at), b = std::min(to, target.at + target.size);
            if (a >= b) continue;
            Job& job = jobs_[target.piece];
            std::memcpy(job.data.data() + target.pieceOffset + (a - target.at), data + used + (a - from),
                        size_t(b - a));
        }
        lane.received = to;
        used += size_t(take);
        total_ += take;
        owner->CountPayload(take);
    }
    // Whatever follows the range in the answer is not wanted; a long rest is not even read.
    if (lane.received == request.size) {
        if (lane.judgement.bodyLength - (lane.bodyRead + int64_t(size)) > kDrainLimit) {
            lane.enough = true;
            return 0;
        }
    }
    lane.bodyRead += int64_t(size);
    return size;
}

void SeedConnection::OnLaneDone(Lane& lane, CURLcode result) {
    const std::shared_ptr<SeedConnection> self = shared_from_this();  // Close may let go of us
    lane.busy = false;
    lane.paused = false;
    if (closed_) return;
    const std::shared_ptr<TorrentWeb> owner = owner_.lock();
    if (!owner) return;
    if (lane.headDone && lane.judgement.verdict != SeedVerdict::kBody) return Judged(lane);
    // curl refuses a head that is no HTTP head before we see it.
    if (lane.headInvalid || result == CURLE_WEIRD_SERVER_REPLY || result == CURLE_UNSUPPORTED_PROTOCOL ||
        (result == CURLE_OK && !lane.headDone))
        return Close("Invalid HTTP header");
    if (result == CURLE_OK || (result == CURLE_WRITE_ERROR && lane.enough)) {
        if (lane.received < lane.request.size) return Close("invalid HTTP range");  // a short answer
        proven_ = true;
        for (const Target& target : lane.request.targets) {
            FinishTarget(target);
            if (closed_) return;
        }
        StartLanes();
        return;
    }
    const std::string text = lane.error[0] != '\0' ? std::string(lane.error) : curl_easy_strerror(result);
    switch (result) {
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            // A certificate that fails now fails every time: the seed goes, the others go on.
            owner->host_->OnSeedError(owner->setup_.handle, seed_->url, text);
            owner->RemoveSeed(seed_);
            Close(text);
            return;
        default:
            // A connection that failed or broke off an answer waits before it is tried again.
            Fail(text, kRetryAfterFailureUs);
    }
}

void SeedConnection::Judged(const Lane& lane) {
    const std::shared_ptr<TorrentWeb> owner = owner_.lock();
    if (!owner) return;
    const SeedJudgement& judgement = lane.judgement;
    const std::string filePath = FilePath(lane.request.file);
    switch (judgement.verdict) {
        case SeedVerdict::kRefused:
            seed_->retryAtUs = owner->Now() + judgement.retryAfterS * kSecondUs;
            owner->host_->OnSeedError(owner->setup_.handle, workingUrl_ + filePath, judgement.seedError);
            break;
        case SeedVerdict::kRedirect:
            // Only http and https locations become seeds.
            owner->AddSeed(judgement.target);
            owner->RemoveSeed(seed_);
            break;
        case SeedVerdict::kRemove:
            if (!judgement.seedError.empty())
                owner->host_->OnSeedError(owner->setup_.handle, workingUrl_ + filePath, judgement.seedError);
            owner->RemoveSeed(seed_);
            break;
        case SeedVerdict::kClose:
        case SeedVerdict::kBody:
            break;
    }
    Close(judgement.reason);
}

void SeedConnection::FinishTarget(const Target& target) {
    const auto found = jobs_.find(target.piece);
    if (found == jobs_.end() || --found->second.partsLeft > 0) return;
    std::vector<char> data = std::move(found->second.data);
    jobs_.erase(found);
    if (const std::shared_ptr<TorrentWeb> owner = owner_.lock())
        owner->DeliverPiece(seed_, target.piece, std::move(data));
}

void SeedConnection::Fail(const std::string& reason, uint64_t retryAfterUs) {
    if (const std::shared_ptr<TorrentWeb> owner = owner_.lock())
        seed_->retryAtUs = std::max(seed_->retryAtUs, owner->Now() + retryAfterUs);
    Close(reason);
}

void SeedConnection::Close(const std::string& reason) {
    if (closed_) return;
    closed_ = true;
    for (const auto& lane : lanes_)
        if (lane->busy) {
            multi_->Remove(lane->easy);
            lane->busy = false;
        }
    seed_->connected = false;
    seed_->resolving = false;
    seed_->directRate = 0;
    std::vector<int32_t> pieces;
    for (const auto& job : jobs_) pieces.push_back(job.first);
    jobs_.clear();
    queue_.clear();
    if (const std::shared_ptr<TorrentWeb> owner = owner_.lock()) {
        owner->ReturnPieces(pieces);
        if (!reason.empty())
            owner->host_->OnSeedLog(owner->setup_.handle, seed_->url + " disconnected: " + reason);
        owner->ConnectionClosed(this);
    }
}

void SeedConnection::Sample(uint64_t nowUs) {
    meter_.Sample(nowUs, total_);
    seed_->directRate = meter_.Rate();
}

}  // namespace Shared::BitTorrent
