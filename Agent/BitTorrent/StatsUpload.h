// The signed upload of a statistics report: the report encrypted under the publisher's RSA public
// key (RSAES-OAEP with SHA-1, 342-byte chunks into 384-byte blocks), PUT as an object of the
// statistics bucket with a request signed by HMAC-SHA1 over the request's method, digest, type,
// date and resource, through the URL layer with a 30 s time-out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Shared::BitTorrent {

// RFC 4648 Base32: upper-case alphabet, "=" padding.
std::string Base32(const uint8_t* data, std::size_t length);
// Base64 without line breaks.
std::string Base64(const std::string& bytes);
// The bytes of a Base64 text (line breaks and blanks ignored); empty for a text that is none.
std::string Base64Decode(const std::string& text);
// Base64 of HMAC-SHA1 of `text` keyed with `key`.
std::string SignHmacSha1(const std::string& key, const std::string& text);
// "Sun, 06 Nov 1994 08:49:37 GMT" of a UTC time in seconds since 1970.
std::string HttpDate(int64_t unixSeconds);
// "<YYYYMMDDTHHMMSS>-<info hash>-<Base32 of the MD5 of external + internal + process>".
std::string ReportObjectKey(int64_t unixSeconds, const std::string& infoHash,
                            const std::string& externalAddress, const std::string& internalAddress,
                            const std::string& process);

// Encrypts reports under a 3072-bit RSA public key.
class ReportEncryptor {
public:
    static constexpr std::size_t kChunk = 342;
    static constexpr std::size_t kBlock = 384;
    ReportEncryptor();
    ~ReportEncryptor();
    // The key as DER (X.509 SubjectPublicKeyInfo, rsaEncryption); false, and unusable, for any
    // other text or a modulus of another size.
    bool Load(const std::string& der);
    bool Usable() const;
    // The report in 342-byte chunks, each one 384-byte block; empty when unusable.
    std::string Encrypt(const std::string& report) const;

private:
    struct Key;
    std::unique_ptr<Key> key_;
};

// The access key pair of the bucket.
struct BucketKeys {
    std::string accessKeyId;
    std::string secretKey;
};

// One upload's request, as it goes out.
struct ReportUpload {
    std::string url;   // "http://<host>/<key>"
    std::string host;  // "<bucket>.<host>"
    std::string date;
    std::string contentMd5;
    std::string authorization;  // "AWS <id>:<signature>"
    std::string body;
};
ReportUpload MakeReportUpload(const BucketKeys& keys, const std::string& host, const std::string& bucket,
                              const std::string& objectKey, std::string body, int64_t unixSeconds);

// How an upload ended: the HTTP status (0 when none arrived) and the status line's text, or what
// went wrong when there was no answer.
struct UploadOutcome {
    int32_t status = 0;
    std::string text;
    bool ok = false;  // status 200 and the whole answer read
};
// Starts the PUT; `done` is called exactly once, on the URL layer's thread (or at once when the
// transfer could not start), at the latest when 30 s of the installed clock have passed.
void StartReportUpload(const ReportUpload& upload, std::function<void(const UploadOutcome&)> done);

}  // namespace Shared::BitTorrent
