#include "Agent/BitTorrent/SeedConnection.h"

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <chrono>

#include "Agent/BitTorrent/TorrentWeb.h"

namespace Shared::BitTorrent {

namespace lt = libtorrent;
namespace asio = boost::asio;

namespace {

constexpr uint64_t kSecondUs = 1000000;
constexpr uint64_t kRetryAfterFailureUs = 30 * kSecondUs;
constexpr size_t kReadSize = 256 * 1024;

}  // namespace

void RateMeter::Sample(uint64_t nowUs, int64_t total) {
    samples_.emplace_back(nowUs, total);
    while (samples_.size() > 1 && nowUs - samples_.front().first > 5 * kSecondUs) samples_.pop_front();
    const uint64_t span = nowUs - samples_.front().first;
    rate_ = span == 0 ? 0 : int64_t(double(total - samples_.front().second) * 1e6 / double(span));
}

SeedConnection::SeedConnection(const std::shared_ptr<TorrentWeb>& owner, std::shared_ptr<WebSeed> seed)
    : owner_(owner),
      seed_(std::move(seed)),
      resolver_(owner->service_.Context()),
      socket_(owner->service_.Context()),
      wait_(owner->service_.Context()),
      workingUrl_(seed_->url),
      readBuffer_(kReadSize) {}

std::string SeedConnection::Client() const {
    return server_.empty() ? workingUrl_ : server_;
}

void SeedConnection::SetRateLimit(int32_t bytesPerSecond) {
    // The library's rule for connection limits: negative is none, 1 to 9 is 10.
    limit_ = bytesPerSecond < 0 ? 0 : (bytesPerSecond > 0 && bytesPerSecond < 10 ? 10 : bytesPerSecond);
}

void SeedConnection::Start() {
    const std::shared_ptr<TorrentWeb> owner = owner_.lock();
    if (!owner) return;
    if (!SplitUrl(seed_->url, &url_) || url_.tls) {
        // Our connections speak plain HTTP; an https seed is kept for a later try.
        Fail(url_.tls ? "https seeds are not fetched by this build" : "invalid URL", kRetryAfterFailureUs);
        return;
    }
    seed_->resolving = true;
    seed_->connected = true;
    seed_->lastReceiveUs = owner->Now();
    refillUs_ = owner->Now();
    const int32_t limit = owner->service_.Values().directSeedDownloadLimit.load();
    if (limit != 0) SetRateLimit(limit);
    auto self = shared_from_this();
    resolver_.async_resolve(
        url_.host, std::to_string(url_.port),
        [self](const boost::system::error_code& error, asio::ip::tcp::resolver::results_type results) {
            self->OnResolved(error, std::move(results));
        });
}

void SeedConnection::OnResolved(const boost::system::error_code& error,
                                asio::ip::tcp::resolver::results_type results) {
    if (closed_) return;
    seed_->resolving = false;
    if (seed_->removed) {
        // Taken out of the list during the lookup: it goes now.
        const std::shared_ptr<TorrentWeb> owner = owner_.lock();
        Close("");
        if (owner) owner->RemoveSeed(seed_);
        return;
    }
    if (error) {
        Fail(error.message(), kRetryAfterFailureUs);
        return;
    }
    auto self = shared_from_this();
    asio::async_connect(socket_, results,
                        [self](const boost::system::error_code& e, const asio::ip::tcp::endpoint& endpoint) {
                            if (!e) self->address_ = endpoint.address().to_string();
                            self->OnConnected(e);
                        });
}

void SeedConnection::OnConnected(const boost::system::error_code& error) {
    if (closed_) return;
    if (error) {
        Fail(error.message(), kRetryAfterFailureUs);
        return;
    }
    connected_ = true;
    socket_.set_option(asio::ip::tcp::no_delay(true));
    // Requests are answered in order, so alignment slices at the front are filled at once.
    if (RequestMore() && !Process()) return;
    ReadMore();
}

std::string SeedConnection::FilePath(int file) const {
    const std::shared_ptr<TorrentWeb> owner = owner_.lock();
    if (!owner) return {};
    std::string path = owner->setup_.info->orig_files().file_path(lt::file_index_t(file));
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

void SeedConnection::Poke() {
    if (connected_ && !closed_ && RequestMore()) Process();
}

size_t SeedConnection::Window() const {
    const std::shared_ptr<TorrentWeb> owner = owner_.lock();
    const int pieceLength = owner ? owner->setup_.info->piece_length() : 1;
    return std::max<size_t>(1, size_t(1048576 / std::max(1, pieceLength)));
}

bool SeedConnection::RequestMore() {
    const std::shared_ptr<TorrentWeb> owner = owner_.lock();
    // The next call's pieces are asked for while the current ones arrive, so that the
    // connection never waits for a request.
    const size_t most = Window();
    if (!owner || closed_ || !connected_ || jobs_.size() > most) return false;
    const lt::torrent_info& info = *owner->setup_.info;
    const lt::file_storage& files = info.orig_files();
    std::vector<int32_t> pieces;
    if (!owner->PickPieces(*seed_, most, &pieces)) return false;

    // The path part gets its '/' (several files) or the torrent's name (one file) first.
    // A torrent of one file named by the torrent's name; a "files" list of one file is a folder.
    const bool multi = files.num_files() != 1 ||
                       files.file_path(lt::file_index_t(0)).find('/') != std::string::npos ||
                       files.file_path(lt::file_index_t(0)).find('\\') != std::string::npos;
    std::string path = url_.path;
    if (multi) {
        if (path.empty() || path.back() != '/') path += '/';
        if (workingUrl_.empty() || workingUrl_.back() != '/') workingUrl_ += '/';
    } else {
        if (path.empty())
            path = "/" + EscapeUrlText(info.name(), true);
        else if (path.back() == '/')
            path += EscapeUrlText(info.name(), true);
        if (!workingUrl_.empty() && workingUrl_.back() == '/')
            workingUrl_ += EscapeUrlText(info.name(), true);
    }
    const std::string hostHeader =
        "Host: " + url_.host + (url_.port == 80 ? std::string() : ":" + std::to_string(url_.port)) +
        "\r\nUser-Agent: " + owner->setup_.peerId.substr(0, 8) + "\r\nConnection: keep-alive";

    std::string text;
    for (const int32_t piece : pieces) {
        Job& job = jobs_[piece];
        job.data.assign(size_t(info.piece_size(lt::piece_index_t(piece))), '\0');
        const std::vector<lt::file_slice> map =
            files.map_block(lt::piece_index_t(piece), 0, int(job.data.size()));
        int64_t at = 0;
        for (const lt::file_slice& part : map) {
            Slice slice;
            slice.piece = piece;
            slice.file = static_cast<int>(part.file_index);
            slice.offset = part.offset;
            slice.size = part.size;
            slice.pieceOffset = at;
            at += part.size;
            const std::vector<FileExtras>& extras = owner->setup_.files;
            slice.alignment =
                size_t(slice.file) < extras.size() && extras[size_t(slice.file)].type == "alignment";
            if (part.size <= 0) continue;
            ++job.slicesLeft;
            slices_.push_back(slice);
            if (slice.alignment) continue;
            const std::string target = multi ? path + EscapeUrlText(FilePath(slice.file), true) : path;
            text += "GET " + target + " HTTP/1.1\r\n" + hostHeader +
                    "\r\nRange: bytes=" + std::to_string(slice.offset) + "-" +
                    std::to_string(slice.offset + slice.size - 1) + "\r\n\r\n";
        }
        if (job.slicesLeft == 0) jobs_.erase(piece);
    }
    if (text.empty()) return true;  // nothing but alignment: the zeros are the pieces
    auto request = std::make_shared<std::string>(std::move(text));
    auto self = shared_from_this();
    asio::async_write(socket_, asio::buffer(*request),
                      [self, request](const boost::system::error_code& error, size_t) {
                          if (error && !self->closed_) self->Fail(error.message(), kRetryAfterFailureUs);
                      });
    return true;
}

void SeedConnection::ReadMore() {
    const std::shared_ptr<TorrentWeb> owner = owner_.lock();
    if (!owner || closed_ || reading_) return;
    size_t size = kReadSize;
    if (limit_ > 0) {
        const uint64_t now = owner->Now();
        tokens_ = std::min(double(limit_), tokens_ + double(limit_) * double(now - refillUs_) / 1e6);
        refillUs_ = now;
        if (tokens_ < 1) {
            // Under the cap: look again after a tick.
            auto self = shared_from_this();
            wait_.expires_after(std::chrono::milliseconds(owner->service_.TickMs()));
            wait_.async_wait([self](const boost::system::error_code& error) {
                if (!error) self->ReadMore();
            });
            return;
        }
        size = std::min(size, size_t(tokens_));
    }
    reading_ = true;
    auto self = shared_from_this();
    socket_.async_read_some(asio::buffer(readBuffer_.data(), size),
                            [self](const boost::system::error_code& error, size_t bytes) {
                                self->reading_ = false;
                                self->OnRead(error, bytes);
                            });
}

void SeedConnection::OnRead(const boost::system::error_code& error, size_t bytes) {
    if (closed_) return;
    const std::shared_ptr<TorrentWeb> owner = owner_.lock();
    if (!owner) return;
    if (error) {
        // A seed that closes between answers may be tried again at once; one that breaks off
        // an answer waits.
        if (slices_.empty() && buffer_.empty())
            Fail("", 0);
        else
            Fail(error.message(), kRetryAfterFailureUs);
        return;
    }
    if (limit_ > 0) tokens_ -= double(bytes);
    seed_->lastReceiveUs = owner->Now();
    buffer_.append(readBuffer_.data(), bytes);
    if (Process()) ReadMore();
}

bool SeedConnection::ReadHead(const Slice& slice) {
    const std::shared_ptr<TorrentWeb> owner = owner_.lock();
    if (!owner) return false;
    HttpResponseHead head;
    const HeadParse parsed = ParseResponseHead(buffer_, &head);
    if (parsed == HeadParse::kIncomplete) return true;
    if (parsed == HeadParse::kInvalid) {
        Close("Invalid HTTP header");
        return false;
    }
    buffer_.erase(0, head.length);
    headDone_ = true;
    status_ = head.status;
    sliceAt_ = 0;
    skip_ = 0;
    const std::string filePath = FilePath(slice.file);
    const std::string escapedPath = EscapeUrlText(filePath, true);

    const bool accepted = status_ == 200 || status_ == 206 || (status_ >= 300 && status_ <= 399);
    if (!accepted) {
        int64_t retry = -1;
        if (const std::string* after = head.Header("retry-after")) retry = ParseDecimal(*after);
        if (retry < 1) retry = 300;
        seed_->retryAtUs = owner->Now() + uint64_t(retry) * kSecondUs;
        owner->host_->OnSeedError(owner->setup_.handle, workingUrl_ + filePath,
                                  std::to_string(status_) + " " + head.statusText);
        Close(std::to_string(status_) + " " + head.statusText);
        return false;
    }
    if (status_ >= 300) {
        const std::string* location = head.Header("location");
        if (location == nullptr || location->empty()) {
            owner->RemoveSeed(seed_);
            Close("missing location header");
            return false;
        }
        std::string target = *location;
        if (url_.path.empty() || url_.path.back() == '/') {
            const size_t cut = target.rfind(escapedPath);
            if (escapedPath.empty() || cut == std::string::npos) {
                owner->RemoveSeed(seed_);
                Close("invalid redirection");
                return false;
            }
            target.resize(cut);
        }
        // Only http and https locations become seeds.
        owner->AddSeed(target);
        owner->RemoveSeed(seed_);
        Close("redirecting");
        return false;
    }
    if (const std::string* server = head.Header("server"))
        server_ = "URL seed @ " + url_.host + " (" + *server + ")";

    const lt::file_storage& files = owner->setup_.info->orig_files();
    if (status_ == 206) {
        int64_t first = -1, last = -1;
        const std::string* range = head.Header("content-range");
        if (range == nullptr || !ParseContentRange(*range, &first, &last) || last < first) {
            owner->host_->OnSeedError(owner->setup_.handle, workingUrl_ + filePath,
                                      "Server returned invalid range values.");
            owner->RemoveSeed(seed_);
            Close("invalid HTTP range");
            return false;
        }
        if (first != slice.offset || last < slice.offset + slice.size - 1) {
            Close("invalid HTTP range");
            return false;
        }
        bodyLeft_ = last - first + 1;
        return true;
    }
    // A whole file: taken when it starts on a piece boundary and ends inside the torrent.
    const int64_t length = head.ContentLength();
    const int64_t fileOffset = files.file_offset(lt::file_index_t(slice.file));
    if (length < 0 || fileOffset % files.piece_length() != 0 || fileOffset + length > files.total_size()) {
        owner->host_->OnSeedError(owner->setup_.handle, workingUrl_ + filePath,
                                  "Server doesn't seem to support ranged requests.");
        owner->RemoveSeed(seed_);
        Close("invalid HTTP range");
        return false;
    }
    if (length < slice.offset + slice.size) {
        Close("invalid HTTP range");
        return false;
    }
    bodyLeft_ = length;
    skip_ = slice.offset;
    return true;
}

bool SeedConnection::Process() {
    while (!slices_.empty() && !closed_) {
        const Slice slice = slices_.front();
        if (slice.alignment) {
            FinishSlice();  // the job's bytes are zeros already
            continue;
        }
        if (!headDone_) {
            if (!ReadHead(slice)) return false;
            if (!headDone_) return true;
        }
        if (buffer_.empty()) return true;
        const std::shared_ptr<TorrentWeb> owner = owner_.lock();
        if (!owner) return false;
        size_t available = size_t(std::min<int64_t>(int64_t(buffer_.size()), bodyLeft_));
        size_t used = 0;
        if (skip_ > 0) {
            const size_t skipped = size_t(std::min<int64_t>(skip_, int64_t(available)));
            skip_ -= int64_t(skipped);
            used += skipped;
        }
        if (used < available && sliceAt_ < slice.size) {
            const size_t take = size_t(std::min<int64_t>(slice.size - sliceAt_, int64_t(available - used)));
            Job& job = jobs_[slice.piece];
            std::copy(buffer_.data() + used, buffer_.data() + used + take,
                      job.data.data() + slice.pieceOffset + sliceAt_);
            sliceAt_ += int64_t(take);
            used += take;
            total_ += int64_t(take);
            owner->CountPayload(int64_t(take));
        }
        used = available;  // whatever follows the slice in a whole-file answer is dropped
        bodyLeft_ -= int64_t(used);
        buffer_.erase(0, used);
        if (bodyLeft_ > 0) return true;
        headDone_ = false;
        if (sliceAt_ < slice.size) {
            Close("invalid HTTP range");
            return false;
        }
        FinishSlice();
        RequestMore();
    }
    if (slices_.empty() && !closed_ && !buffer_.empty()) {
        Close("HTTP error");  // body bytes nobody asked for
        return false;
    }
    return !closed_;
}

void SeedConnection::FinishSlice() {
    const Slice slice = slices_.front();
    slices_.pop_front();
    sliceAt_ = 0;
    const auto found = jobs_.find(slice.piece);
    if (found == jobs_.end() || --found->second.slicesLeft > 0) return;
    std::vector<char> data = std::move(found->second.data);
    jobs_.erase(found);
    if (const std::shared_ptr<TorrentWeb> owner = owner_.lock())
        owner->DeliverPiece(seed_, slice.piece, std::move(data));
}

void SeedConnection::Fail(const std::string& reason, uint64_t retryAfterUs) {
    if (const std::shared_ptr<TorrentWeb> owner = owner_.lock())
        seed_->retryAtUs = std::max(seed_->retryAtUs, owner->Now() + retryAfterUs);
    Close(reason);
}

void SeedConnection::Close(const std::string& reason) {
    if (closed_) return;
    closed_ = true;
    boost::system::error_code ignored;
    resolver_.cancel();
    wait_.cancel();
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    seed_->connected = false;
    seed_->resolving = false;
    seed_->directRate = 0;
    std::vector<int32_t> pieces;
    for (const auto& job : jobs_) pieces.push_back(job.first);
    jobs_.clear();
    slices_.clear();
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
