/*
 * Turns a finished report into a signed PUT to a storage bucket and carries it out.
 * ReportEncryptor encrypts the text with a loaded RSA key, ReportObjectKey names the object, and
 * MakeReportUpload combines name, body and key pair into a request with its headers and signature.
 * StartReportUpload hands that request to a self-owned UploadTransfer, which reports one outcome
 * through the callback. The date, digest and content type that are signed must be the same text
 * that the transfer sends.
 */
#include "Agent/BitTorrent/StatsUpload.h"

#include <crypto++/base64.h>
#include <crypto++/filters.h>
#include <crypto++/hmac.h>
#include <crypto++/oaep.h>
#include <crypto++/osrng.h>
#include <crypto++/rsa.h>
#include <crypto++/sha.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "Packages/URL/DownloadCallback.h"
#include "Packages/URL/DownloadURL.h"
#include "System/Hash/MD5.h"
#include "System/Time/Time.h"

namespace Shared::BitTorrent {

namespace {

constexpr uint32_t kTimeoutMs = 30000;

// Keeps its own copies because the URL code reads body and headers through pointers while the
// transfer runs, when the caller's ReportUpload may be gone. It deletes itself in OnComplete, so
// it must be created with new.
class UploadTransfer final : public Vexmoor::URL::DownloadCallback {
public:
    UploadTransfer(const ReportUpload& upload, std::function<void(const UploadOutcome&)> done)
        : body_(upload.body),
          authorization_(upload.authorization),
          done_(std::move(done)),
          started_(Vexmoor::Time::GetNanoseconds()) {
        headers_["Host"] = upload.host;
        headers_["Date"] = upload.date;
        headers_["Content-MD5"] = upload.contentMd5;
    }
    const char* GetMethod() override { return "PUT"; }
    const std::string* GetBinaryBody() override { return &body_; }
    const char* GetContentType() override { return "application/x-binary"; }
    const char* GetAuthorization() override { return authorization_.c_str(); }
    const Vexmoor::URL::HeaderMap* GetHeaders() override { return &headers_; }
    uint32_t GetTimeoutMs() override { return kTimeoutMs; }
    bool DisableCookieHandling() override { return true; }
    // The whole upload, not only a silence, ends within the time-out.
    bool IsStopRequested() override {
        // 30000 ms times 1000000 is 3 * 10^10 ns, which does not fit in 32 bits; hence the cast
        // before the multiplication.
        return Vexmoor::Time::GetNanoseconds() - started_ > uint64_t(kTimeoutMs) * 1000000u;
    }
    void OnStatusText(const char* text) override { outcome_.text = text; }
    // Values below 1 become 0, which OnComplete reads as "no status arrived".
    void OnStatusCode(int32_t status) override { outcome_.status = status > 0 ? status : 0; }
    bool OnData(const uint8_t*, int32_t) override { return true; }
    // Success needs both a clean end of the transfer and status 200. A stop asked for by
    // IsStopRequested is reported as a time-out, since the time limit is its one ground. A
    // complete 403 matches none of the branches and keeps the server's status text.
    void OnComplete(Vexmoor::URL::DownloadResult result) override {
        outcome_.ok = result == Vexmoor::URL::Success && outcome_.status == 200;
        if (result == Vexmoor::URL::Cancelled || result == Vexmoor::URL::TimedOut) {
            outcome_.text = "no answer within 30 s";
        } else if (outcome_.status == 0) {
            outcome_.text = "no answer (result " + std::to_string(int(result)) + ")";
        } else if (!outcome_.ok && outcome_.status == 200) {
            outcome_.text = "the answer broke off (result " + std::to_string(int(result)) + ")";
        }
        // The callback and the outcome move into locals because no member may be touched after the
        // delete. The callback comes last, when the transfer no longer exists.
        auto done = std::move(done_);
        const UploadOutcome outcome = outcome_;
        delete this;
        done(outcome);
    }

private:
    std::string body_;
    std::string authorization_;
    Vexmoor::URL::HeaderMap headers_;
    std::function<void(const UploadOutcome&)> done_;
    UploadOutcome outcome_;
    uint64_t started_;
};

// Fixed English names, as HTTP dates require whatever the locale. The indexes are those of struct
// tm: Sunday and January are 0.
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

// Bits wait in the buffer until five make a character; used ones are masked off when read. Byte
// 0xFF gives 31, "7", then its last three bits padded to 11100, "4", so the result is "74======".
// A 16-byte digest gives 26 characters and 6 signs of padding.
std::string Base32(const uint8_t* data, std::size_t length) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < length; ++i) {
        buffer = (buffer << 8) | data[i];
        bits += 8;
        while (bits >= 5) {
            out += kAlphabet[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    if (bits > 0) out += kAlphabet[(buffer << (5 - bits)) & 31];
    while (out.size() % 8 != 0) out += '=';
    return out;
}

// The false turns line breaks off, since the result goes into HTTP headers.
std::string Base64(const std::string& bytes) {
    std::string out;
    CryptoPP::StringSource source(bytes, true,
                                  new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), false));
    return out;
}

// The characters are checked first because the Crypto++ decoder skips foreign ones without an
// error. One such character makes the whole result empty.
std::string Base64Decode(const std::string& text) {
    for (const char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr("+/= \t\r\n", c)) return {};
    std::string out;
    CryptoPP::StringSource source(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(out)));
    return out;
}

std::string SignHmacSha1(const std::string& key, const std::string& text) {
    CryptoPP::HMAC<CryptoPP::SHA1> hmac(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
    std::string mac;
    CryptoPP::StringSource source(text, true, new CryptoPP::HashFilter(hmac, new CryptoPP::StringSink(mac)));
    return Base64(mac);
}

// Second 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
std::string HttpDate(int64_t unixSeconds) {
    const time_t seconds = static_cast<time_t>(unixSeconds);
    struct tm utc = {};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %.2d %s %.4d %.2d:%.2d:%.2d GMT", kDays[utc.tm_wday], utc.tm_mday,
                  kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

// The time in UTC comes first, so keys sort by time: second 0 starts with "19700101T000000-". The
// digest stands for the two addresses and the process; equal inputs within one second give the
// same key.
std::string ReportObjectKey(int64_t unixSeconds, const std::string& infoHash,
                            const std::string& externalAddress, const std::string& internalAddress,
                            const std::string& process) {
    const std::string joined = externalAddress + internalAddress + process;
    uint8_t digest[16];
    MD5Digest(joined.data(), joined.size(), digest);
    const time_t seconds = static_cast<time_t>(unixSeconds);
    struct tm utc = {};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.4d%.2d%.2dT%.2d%.2d%.2d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return std::string(stamp) + "-" + infoHash + "-" + Base32(digest, sizeof digest);
}

struct ReportEncryptor::Key {
    CryptoPP::RSA::PublicKey key;
};

// Defaulted here, where Key is a complete type, as destroying key_ requires.
ReportEncryptor::ReportEncryptor() = default;
ReportEncryptor::~ReportEncryptor() = default;

// The old key is dropped first, so a failed load leaves the encryptor unusable and not on its
// former key. Malformed DER arrives as a Crypto++ exception and becomes false.
bool ReportEncryptor::Load(const std::string& der) {
    key_.reset();
    try {
        auto key = std::make_unique<Key>();
        CryptoPP::StringSource source(der, true);
        key->key.Load(source);
        CryptoPP::AutoSeededRandomPool random;
        if (key->key.GetModulus().BitCount() != 3072 || !key->key.Validate(random, 1)) return false;
        key_ = std::move(key);
        return true;
    } catch (const CryptoPP::Exception&) {
        return false;
    }
}

bool ReportEncryptor::Usable() const {
    return key_ != nullptr;
}

// RSA takes only short input, so the report is cut into chunks, each becoming a 384-byte block.
// OAEP with SHA-1 leaves room for 384 - 42 = 342 bytes, which kChunk must not exceed. The padding
// is random, so the same report encrypts differently each time. Without a key the result is empty.
std::string ReportEncryptor::Encrypt(const std::string& report) const {
    if (!key_) return {};
    CryptoPP::RSAES_OAEP_SHA_Encryptor encryptor(key_->key);
    CryptoPP::AutoSeededRandomPool random;
    std::string out;
    for (std::size_t at = 0; at < report.size(); at += kChunk) {
        const std::size_t length = std::min(kChunk, report.size() - at);
        std::string block(encryptor.CiphertextLength(length), '\0');
        encryptor.Encrypt(random, reinterpret_cast<const CryptoPP::byte*>(report.data() + at), length,
                          reinterpret_cast<CryptoPP::byte*>(block.data()));
        out += block;
    }
    return out;
}

ReportUpload MakeReportUpload(const BucketKeys& keys, const std::string& host, const std::string& bucket,
                              const std::string& objectKey, std::string body, int64_t unixSeconds) {
    ReportUpload upload;
    upload.url = "http://" + host + "/" + objectKey;
    upload.host = bucket + "." + host;
    upload.date = HttpDate(unixSeconds);
    uint8_t digest[16];
    MD5Digest(body.data(), body.size(), digest);
    upload.contentMd5 = Base64(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
    // The lines and their order are fixed by the signature scheme, and the server rebuilds them
    // from the request. The content type here must therefore match GetContentType, and the bucket,
    // absent from the URL, stands before the object key.
    const std::string toSign = "PUT\n" + upload.contentMd5 + "\napplication/x-binary\n" + upload.date +
                               "\n/" + bucket + "/" + objectKey;
    upload.authorization = "AWS " + keys.accessKeyId + ":" + SignHmacSha1(keys.secretKey, toSign);
    upload.body = std::move(body);
    return upload;
}

void StartReportUpload(const ReportUpload& upload, std::function<void(const UploadOutcome&)> done) {
    // The callback is copied, not moved, because it is still needed here if the transfer cannot
    // start. After a successful start the transfer may already have deleted itself, so the pointer
    // must not be used again.
    auto* transfer = new UploadTransfer(upload, done);
    if (!Vexmoor::URL::DownloadURL(upload.url.c_str(), transfer)) {
        delete transfer;
        done(UploadOutcome{0, "the upload could not start"});
    }
}

}  // namespace Shared::BitTorrent
