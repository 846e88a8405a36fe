// Writes the seed corpora of the fuzz targets, fuzz/corpus/<target>/<seed>, from the tests' own
// fixture writers (archives and patches built byte by byte from their format descriptions) and the
// library's writers (partial files, preference files). The output is the same on every run, so the
// committed corpora can be checked against it:
//   build/fuzz/make_fuzz_seeds fuzz/corpus
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Agent/Admin/AdminCommand.h"
#include "Agent/Admin/Commands/AdminCommands.h"
#include "Agent/Admin/InstallRootRegistration.h"
#include "Agent/Database/DatabaseFile.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "Agent/Transport/TransportClient.h"
#include "LedPlugin/DeviceCommands.h"
#include "Launcher/Sound/testdata/WavFixture.h"
#include "Packages/Pakvane/Compression/SComp.h"
#include "Packages/Pakvane/PakvaneFormat.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "Packages/Streaming/testdata/DeltaArchives.h"
#include "Packages/Util/Patch/testdata/PatchBuilder.h"
#include "Platform/IOKit/testdata/ScriptedUsbInterface.h"
#include "Shared/OggConverter/testdata/OggTestEncoder.h"
#include "System/Hash/MD5.h"

namespace {

using Bytes = std::vector<uint8_t>;
std::filesystem::path gRoot;

void Seed(const char* target, const std::string& name, const Bytes& bytes) {
    const std::filesystem::path folder = gRoot / target;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void Seed(const char* target, const std::string& name, const std::string& text) {
    Seed(target, name, Bytes(text.begin(), text.end()));
}

Bytes Prefixed(uint8_t first, const Bytes& rest) {
    Bytes b{first};
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

std::string Hex(const uint8_t* bytes, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

// Archives of every version, with the table kinds and stored forms the reader knows.
void Archives() {
    using namespace PkvFixture;
    using namespace Vexmoor::Pakvane;
    const Bytes small = Data(300, 1), big = Data(9000, 2);
    struct Kind {
        const char* name;
        Options options;
    };
    std::vector<Kind> kinds;
    for (uint16_t version = 0; version <= 3; ++version) {
        Options o;
        o.version = version;
        o.hashCount = 8;
        kinds.push_back({"plain", o});
    }
    {
        Options o;
        o.version = 1;
        o.hashCount = 8;
        o.compressHash = o.compressBlock = true;
        o.extTable = true;
        o.dataHighWord = 0;
        kinds.push_back({"compressed-tables", o});
    }
    {
        Options o;
        o.version = 3;
        o.hashCount = 8;
        o.md5ChunkSize = 4096;
        o.compact = true;
        kinds.push_back({"compact", o});
        o.compressCompact = true;
        o.hetHashWidth = 40;
        kinds.push_back({"compact-compressed", o});
    }
    uint8_t flags = 0;
    for (const Kind& kind : kinds) {
        Archive a(kind.options);
        a.AddStored("plain.txt", small);
        a.AddRaw({"dir\\big.bin", SectoredFile(big, {}), uint32_t(big.size()), kExists | kBlockCompressZlib});
        SectorOptions sealed;
        sealed.key = Hash(3, "secret.bin");
        sealed.checksums = true;
        a.AddRaw({"deep\\secret.bin", SectoredFile(big, sealed), uint32_t(big.size()),
                  kExists | kBlockCompressZlib | kBlockEncrypted | kBlockSectorChecksums});
        a.AddRaw({"single.bin", ZlibStored(small), uint32_t(small.size()),
                  kExists | kBlockCompressZlib | kBlockSingleUnit});
        a.AddListFile();
        const Bytes image = a.Build();
        const std::string name = "v" + std::to_string(kind.options.version) + "-" + kind.name;
        // The open target's first byte picks the open flags: each seed takes another set.
        Seed("pakvane_open_fuzz", name, Prefixed(uint8_t(flags++ * 5 + 4), image));
        Seed("pakvane_open_fuzz", name + "-behind-user-data", Prefixed(uint8_t(flags++ * 3 + 12), [&] {
                 Bytes b = UserDataHeader(Bytes(16, 'u'), 512);
                 Append(b, image);
                 return b;
             }()));
        Seed("pakvane_write_fuzz", name, Prefixed(1, image));
    }
    Seed("pakvane_write_fuzz", "listfile",
         Prefixed(0, Bytes{'a', '\\', 'b', '\r', '\n', 'c', ';', 'd', '\n'}));
}

// Both patch containers with every transform, each behind the source it applies to (the patch
// target's input: source length, reader mode, source, patch), so that the source checks pass and
// the differences are applied all the way; and the bare difference and its packed form.
void Patches() {
    using namespace PatchTest;
    const Bytes source = RandomBytes(600, 3);
    Bytes target = source;
    for (size_t i = 50; i < target.size(); i += 97) target[i] ^= 0x5A;
    target.insert(target.begin() + 200, 90, 'i');
    target.insert(target.end(), 40, 'x');
    const Bytes difference = MakeDifference(source, target);
    uint8_t md5[16];
    ::MD5Digest(source.data(), source.size(), md5);
    // The reader modes vary between seeds: how much the fetching reader holds, and whether its
    // stream stops short.
    uint8_t mode = 0;
    auto seed = [&](const std::string& name, const Bytes& from, const Bytes& patch) {
        Bytes input{uint8_t(from.size()), uint8_t(from.size() >> 8), uint8_t(mode)};
        mode = uint8_t((mode + 7) % 32);
        input.insert(input.end(), from.begin(), from.end());
        input.insert(input.end(), patch.begin(), patch.end());
        Seed("patch_fuzz", name, input);
    };
    const auto sourceSize = uint32_t(source.size()), targetSize = uint32_t(target.size());
    seed("v2-bsdp", source, V2(sourceSize, targetSize, md5, "BSDP", difference));
    seed("v2-bsd0", source, V2(sourceSize, targetSize, md5, "BSD0", PackRle(difference, 0)));
    seed("v2-bsd0-trimmed", source, V2(sourceSize, targetSize, md5, "BSD0", PackRleTrimmed(difference, 0)));
    seed("v2-copy", source, V2(sourceSize, sourceSize, md5, "COPY", {}));
    seed("v2-cpog", source, V2(sourceSize, targetSize, md5, "CPOG", target));
    seed("v2-coup", source, V2(sourceSize, targetSize, md5, "COUP", target));
    struct LegacyKind {
        const char* name;
        uint8_t type;
        Bytes data;
    };
    const LegacyKind legacies[] = {{"legacy-copy", 1, target},
                                   {"legacy-bsdp", 2, difference},
                                   {"legacy-bsd0", 4, PackRle(difference, 24)},
                                   {"legacy-cpog", 16, target},
                                   {"legacy-coup", 32, target}};
    for (const LegacyKind& kind : legacies) {
        LegacyHeader h;
        h.type = kind.type;
        h.crc = uint32_t(crc32(0, source.data(), uInt(source.size())));
        h.sourceSize = sourceSize;
        h.targetSize = targetSize;
        seed(kind.name, source, Legacy(h, kind.data));
    }
    // Damaged forms, each refused at another check: sources that do not match, a chunk the
    // reader steps over, missing and cut chunks, and legacy headers of the wrong size, version
    // or type.
    Bytes other = source;
    other[300] ^= 1;
    seed("v2-other-source", other, V2(sourceSize, targetSize, md5, "BSDP", difference));
    {
        LegacyHeader h;
        h.type = 2;
        h.crc = uint32_t(crc32(0, source.data(), uInt(source.size())));
        h.sourceSize = sourceSize;
        h.targetSize = targetSize;
        seed("legacy-other-source", other, Legacy(h, difference));
        h.headerSize = 20;
        seed("legacy-header-size", {}, Legacy(h, {}));
        h.headerSize = 24;
        h.version = 3;
        seed("legacy-version", {}, Legacy(h, {}));
        h.version = 4;
        h.type = 8;
        seed("legacy-type", {}, Legacy(h, {}));
    }
    static const uint8_t kSecond[16] = {1};
    const Bytes copyChunk = Xfrm("COPY", {});
    Bytes stepped = Ptch(0, sourceSize, sourceSize);
    Append(stepped, Chunk("NOTE", 12, Bytes{'n', 'o', 't', 'e'}));
    Append(stepped, Md5Chunk(md5, kSecond));
    Append(stepped, copyChunk);
    seed("v2-unknown-chunk", source, stepped);
    Bytes noMd5 = Ptch(0, sourceSize, sourceSize);
    Append(noMd5, copyChunk);
    seed("v2-no-md5", {}, noMd5);
    Bytes cut = Ptch(0, sourceSize, sourceSize);
    Append(cut, Md5Chunk(md5, kSecond));
    Append(cut, Chunk("XFRM", 400, Bytes{'B', 'S', 'D', 'P', 'B', 'S', 'D', 'I', 'F', 'F'}));
    seed("v2-cut-transform", {}, cut);
    Bytes cutMd5 = Ptch(0, sourceSize, sourceSize);
    Append(cutMd5, Bytes{'M', 'D', '5', '_', 40, 0, 0, 0});
    seed("v2-cut-md5", {}, cutMd5);
    // The bare forms, read straight from the patch bytes: a difference whose diff and extra
    // blocks reach before, across and past the source, and a packed difference.
    seed("bsdiff", source,
         Bsdiff({{40, 2, -60}, {100, 3, 560}, {50, 0, 0}}, Bytes(190, 1), Bytes{9, 8, 7, 6, 5}, 195));
    seed("packed", source, PackRle(difference, 0));
}

// ".meta" files and "ptv3" trailers as the partial files write them (16-byte chunks): the target's
// first byte is the file size.
void PartialFiles() {
    auto header = [](uint64_t size, uint32_t identity, uint32_t chunk) {
        Bytes b{'P', 'A', 'R', 'T', 'I', 'A', 'L', '1'};
        for (int i = 0; i < 8; ++i) b.push_back(uint8_t(size >> (8 * i)));
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(identity >> (8 * i)));
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(chunk >> (8 * i)));
        return b;
    };
    Bytes meta = header(83, 1, 16);
    meta.push_back(0x22);
    Seed("partial_meta_fuzz", "split-83", Prefixed(83, meta));
    // Chunk sizes that once divided by zero.
    Seed("partial_meta_fuzz", "finding-chunk-zero-empty", Prefixed(0, header(0, 1, 0)));
    Seed("partial_meta_fuzz", "finding-chunk-zero", Prefixed(16, header(16, 1, 0)));
    // A whole file: data, bitmap, then the trailer.
    Bytes whole(40, 'd');
    whole.push_back(0x05);
    for (uint8_t c : std::string("ptv3")) whole.push_back(c);
    for (uint32_t v : {3u, 1u})
        for (int i = 0; i < 4; ++i) whole.push_back(uint8_t(v >> (8 * i)));
    for (int i = 0; i < 8; ++i) whole.push_back(uint8_t(uint64_t(40) >> (8 * i)));
    for (int i = 0; i < 4; ++i) whole.push_back(uint8_t(16u >> (8 * i)));
    Seed("partial_meta_fuzz", "whole-40", Prefixed(40, whole));
}

void Texts() {
    Seed("manifest_fuzz", "items",
         "version=2\r\nfile=Data/a.pkv\r\n\tname=a.pkv\r\n\tsize=1234\r\n\tfileversion=3\r\n\tpath=sp\r\n"
         "\ttransportitem=tr\r\n\tpriority=4\r\n\ttag=enUS\r\n"
         "server=s1\n\tlocation=http://a.example/x/\n\ttimeslotid=night\n\tmaxretry=9\n"
         "timeslot=night\n\tstarttime=1:30\n\tendtime=5:00\n\tusage=40\n"
         "parameter=p\n\tvalue=v\n"
         "transport=tr\n\tmd5size=65536\n\tsplitsize=1048576\n"
         "serverpath=sp\n\tpath=builds/7\n");
    Seed("propertylist_fuzz", "info",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "\t<key>CFBundleIdentifier</key>\n\t<string>com.vexmoor.Agent</string>\n"
         "\t<key>CFBundleVersion</key>\n\t<string>1.2.3.4567</string>\n"
         "\t<key>List</key>\n\t<array>\n\t\t<integer>-5</integer>\n\t\t<real>1.5</real>\n\t\t<true/>\n"
         "\t\t<date>2026-01-02T03:04:05Z</date>\n\t\t<data>AAEC</data>\n\t</array>\n</dict>\n</plist>\n");
    Seed("component_description_fuzz", "components",
         "<r><component><product>T2</product><name>Mac</name><version>1.5.4.23456</version></component>"
         "<component><product>T2</product><name>enUS</name><version>2</version></component></r>");
    Seed("json_fuzz", "object",
         "{\n\t\"name\" : \"value\",\n\t\"list\" : [1, -2.5, true, null, \"\\u00e9\"],\n"
         "\t\"name\" : {\"inner\" : {}}\n}\n");
    Seed("agent_http_request_fuzz", "post",
         "POST /agent/install HTTP/1.1\r\nHost: 127.0.0.1:1120\r\nContent-Type: application/json\r\n"
         "Content-Length: 31\r\nAuthorization: Bearer 0123abcd\r\nX-Pid: 42\r\n\r\n"
         "{\"password\" : \"x\", \"a\" : 1}");
    Seed("agent_http_request_fuzz", "get", "GET /agent?x=1&y=%20 HTTP/1.0\r\nAccept: */*\r\n\r\n");
    Seed("registry_fuzz", "escaped", "x%0a%y%%50%00FF%");
    Seed("registry_file_fuzz", "records",
         "#Current User\\F\\Count\n-42\n$Current User\\F\\Name\nx%0a%y\n@Current User\\F\\Raw\n%0102%A\n");
    // A key with a NUL byte that a flush once wrote cut short, losing a record on the next flush.
    Seed("registry_file_fuzz", "finding-nul-key", std::string("$C\\F\\\n\n$C\\F\0\\", 13));
    Seed("text_fuzz", "date", "Sun, 06 Nov 1994 08:49:37 GMT");
    Seed("text_fuzz", "utf8", "h\xC3\xA9llo \xF0\x9F\x98\x80 *.t?t 12:30");
}

// Stored blocks as the archive writer's compressor makes them, one per method, behind the
// target's expected length (in fours): text with runs of zeros, which every method shrinks.
void CompressedBlocks() {
    using namespace System_SComp;
    Bytes plain;
    for (int i = 0; plain.size() < 400; ++i) {
        const std::string words = "block " + std::to_string(i * 37) + " of the stored file; ";
        plain.insert(plain.end(), words.begin(), words.end());
        if (i % 3 == 0) plain.insert(plain.end(), 24, 0);
    }
    plain.resize(400);
    const struct {
        const char* name;
        uint8_t type;
    } methods[] = {{"zlib", kTypeZlib},
                   {"bzip2", kTypeBZip2},
                   {"lzma", kTypeLzma},
                   {"sparse", kTypeSparse},
                   {"sparse-zlib", kTypeSparseZlib},
                   {"sparse-bzip2", kTypeSparseBZip2}};
    for (const auto& method : methods) {
        const uint16_t entry = MakeCompressionEntry(method.type, 0);
        Bytes stored(plain.size());
        uint32_t length = uint32_t(stored.size());
        if (!Compress(stored.data(), &length, nullptr, plain.data(), uint32_t(plain.size()), 1, &entry) ||
            length >= plain.size())
            continue;
        const uint32_t fours = uint32_t(plain.size() / 4);
        Bytes input(2 + size_t(length));
        input[0] = uint8_t(fours);
        input[1] = uint8_t(fours >> 8);
        std::memcpy(input.data() + 2, stored.data(), length);
        Seed("compression_fuzz", method.name, input);
    }
}

void HttpReplies() {
    const std::string body = "0123456789abcdefghij";
    // mode, first (2 bytes), length, block size, then the reply stream
    auto seed = [](const char* name, std::string fields, const std::string& reply) {
        Seed("http_reply_fuzz", name, fields + reply);
    };
    seed("ok", std::string("\x00\x00\x00\x00\x00", 5),
         "HTTP/1.1 200 OK\r\nContent-Length: 20\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
         "X-Other: a:b\r\n\r\n" +
             body);
    seed("redirect", std::string("\x02\x00\x00\x00\x00", 5),
         "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:9/other\r\nContent-Length: 0\r\n\r\n");
    seed("chunked", std::string("\x00\x00\x00\x00\x00", 5),
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
         "5\r\nhello\r\n0\r\n\r\n");
    seed("range", std::string("\x01\x04\x00\x09\x00", 5),
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 4-13/20\r\nContent-Length: 10\r\n\r\n" +
             body.substr(4, 10));
    seed("not-found", std::string("\x03\x00\x00\x00\x00", 5), "HTTP/1.0 404 Not Found\r\n\r\n");
    // A ranged reply of two blocks of 8 bytes, each followed by its digest.
    std::string digested;
    for (const std::string& block : {body.substr(0, 8), body.substr(8, 8)}) {
        uint8_t md5[16];
        ::MD5Digest(block.data(), block.size(), md5);
        digested += block + Hex(md5, 16);
    }
    seed("digested", std::string("\x01\x00\x00") + char(digested.size() - 1) + "\x08",
         "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(digested.size()) + "\r\n\r\n" + digested);
    // md5Size 8, splitSize 16, file size 20, offset 3, length 10: then the body.
    Bytes fields;
    auto put = [&fields](uint64_t v, int n) {
        for (int i = 0; i < n; ++i) fields.push_back(uint8_t(v >> (8 * i)));
    };
    put(8, 4);
    put(16, 4);
    put(19, 8);
    put(3, 8);
    put(9, 4);
    fields.insert(fields.end(), digested.begin(), digested.end());
    Seed("transport_pieces_fuzz", "two-blocks", fields);
}

// Requests as clients send them to the Agent, each behind two bytes that say where the first write
// of the request ends.
void AgentRequests() {
    auto seed = [](const char* name, uint16_t split, const std::string& request) {
        Seed("agent_http_reader_fuzz", name, std::string{char(split), char(split >> 8)} + request);
    };
    seed("token", 10, "GET /agent HTTP/1.1\r\nHost: 127.0.0.1\r\npid: " + std::to_string(1) + "\r\n\r\n");
    seed("authorised-post", 70,
         "POST /agent/install HTTP/1.1\r\nAuthorization: 0123456789ABCDEF0123456789ABCDEF\r\n"
         "Content-Length: 13\r\n\r\n{\"uid\" : \"x\"}");
    seed("body-past-length", 40, "PUT /agent/a HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}trailing");
    seed("no-length", 0, "POST /agent/a HTTP/1.0\r\n\r\n{}");
    seed("too-long", 0, "POST /agent/a HTTP/1.0\r\nContent-Length: 999999\r\n\r\n{");
    seed("short-body", 5, "POST /agent/a HTTP/1.0\r\nContent-Length: 30\r\n\r\n{\"a\"");
    seed("browser", 0, "GET /agent HTTP/1.1\r\nUser-Agent: Mozilla/5.0\r\n\r\n");
}

// Kernel socket tables (a connection and the listener it reached), lsof output, mountinfo and a
// process status, each behind the peer and local ports (0x1234 = 4660 and 0x0460 = 1120, as the
// tables write them).
void ProcTexts() {
    const std::string ports = {'\x34', '\x12', '\x60', '\x04'};
    Seed("proc_text_fuzz", "tcp",
         ports +
             "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
             "inode\n"
             "   0: 0100007F:1234 0100007F:0460 01 00000000:00000000 00:00000000 00000000  1000        0 "
             "91234 1 "
             "0000000000000000 20 4 30 10 -1\n"
             "   1: 0100007F:0460 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
             "91230 1 0000000000000000 100 0 0 10 0\n");
    Seed(
        "proc_text_fuzz", "tcp6",
        ports +
            "  sl  local_address                         remote_address                        st tx_queue "
            "rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
            "   0: 0000000000000000FFFF00000100007F:1234 0000000000000000FFFF00000100007F:0460 01 "
            "00000000:00000000 00:00000000 00000000  1000        0 91235 1 0000000000000000 20 4 30 10 -1\n");
    Seed("proc_text_fuzz", "lsof", ports + "p4242\nf7\nn127.0.0.1:4660->127.0.0.1:1120\np77\nf3\nn*:1120\n");
    // The device numbers 0:26, as a volume without a block device of its own shows them.
    Seed("proc_text_fuzz", "mountinfo",
         std::string{'\x00', '\x00', '\x1a', '\x00'} +
             "22 1 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
             "29 1 0:26 / / rw,relatime shared:1 - btrfs /dev/sda2 rw,ssd,space_cache=v2,subvol=/@\n"
             "31 29 8:17 / /media/usb\\040disk rw,nosuid master:3 - vfat /dev/sdb1 rw,fmask=0022\n");
    Seed("proc_text_fuzz", "status",
         std::string{'\x33', '\x00', '\x00', '\x00'} +
             "Name:\tgame\nState:\tS (sleeping)\nTgid:\t4242\nPid:\t4242\nPPid:\t52\n");
}

// agent.db texts as a save writes them: composites with persistent children, links, and a task.
void AgentDatabases() {
    {
        // What a save writes of "/" holding a persistent composite with one kept child.
        using namespace Agent;
        auto& database = ResourceDatabase::Instance();
        NodeRef root(new RootResource(UriKey("/", true)));
        database.Insert(UriKey("/", true), root.get());
        NodeRef a(new CompositeResource(UriKey("/a", true)));
        static_cast<CompositeResource*>(root.get())->AddChild(a.get(), true);
        NodeRef kept(new CompositeResource(UriKey("/a/kept", true)));
        static_cast<CompositeResource*>(a.get())->AddChild(kept.get(), true);
        Seed("agent_db_fuzz", "saved", SerializeDatabase());
        database.Clear();
    }
    Seed("agent_db_fuzz", "tree",
         "{\n\t\"/\" : {\n\t\t\"resource\" : {\n\t\t\t\"root\" : {}\n\t\t}\n\t},\n"
         "\t\"/a\" : {\n\t\t\"links\" : [\"/a\", \"/b/c\"],\n\t\t\"resource\" : {\n"
         "\t\t\t\"composite\" : [\"kept\"]\n\t\t}\n\t},\n"
         "\t\"/a/kept\" : {\n\t\t\"resource\" : {\n\t\t\t\"composite\" : []\n\t\t}\n\t}\n}\n");
    Seed("agent_db_fuzz", "unknown-type",
         "{\"/x\" : {\"resource\" : {\"nosuchtype\" : {\"a\" : 1}}}, \"/\" : {\"resource\" : {\"root\" : "
         "{}}}}");
}

// Bodies of posts to the administrator Agent: every command with its parameters, as the
// commands write themselves, and an install-folder registration.
void AdminBodies() {
    Agent::Admin::CommandRef keep(new Agent::Admin::DeleteFileCommand);  // keeps the commands linked
    const char* texts[] = {
        R"({"create_folder": {"folder_path": "/opt/games/x/Data"}})",
        R"({"fix_file_permissions": {"file_path": "/opt/games/x/a"}})",
        R"({"fix_folder_permissions": {"folder_path": "/opt/games/x"}})",
        R"({"preallocate_file": {"file_path": "/opt/games/x/b", "file_size": 5000000000}})",
        R"({"disable_firewall": {"application_path": "/opt/games/x/x.app", "application_name": "x"}})",
        R"({"create_link": {"target": "/t", "link": "/l", "args": "-a", "description": "d", "working_dir": "/w", "application_id": "i"}})",
        R"({"delete_folder": {"folder_path": "/opt/games/x/Cache"}})",
        R"({"execute": {"binary_path": "/opt/games/x/run", "launch_arguments": ["-a", "say \"hi\""], "blocking": true}})",
        R"({"move_path": {"old_path": "/opt/games/x/a", "new_path": "/opt/games/x/b"}})",
        R"({"ping_task": {}})",
        R"({"set_process_token": {"process_id": 42, "process_token_string": "t", "process_token_value": true}})",
        R"({"fix_file_attributes": {"file_path": "/opt/games/x/a", "file_attributes": 32}})",
        R"({"delete_file": {"file_name": "/opt/games/x/a"}})",
    };
    for (const char* text : texts) {
        ::Json::Element body;
        if (!::Json::Parse(text, body) || !body.IsObject()) continue;
        Agent::Admin::CommandRef command = Agent::Admin::CommandFromJson(body.AsObject());
        if (command)
            Seed("admin_command_fuzz", command->GetName(), Agent::Admin::SerializeToText(command.get()));
    }
    Seed("admin_command_fuzz", "register_install_roots",
         Agent::Admin::FormatInstallRootsRegistration({"/opt/games/x", "/home/someone/Games/y", "/"}));
}

// Agent command lines, the arguments separated by NUL bytes.
void AgentCommandLines() {
    using namespace std::string_literals;
    Seed("agent_options_fuzz", "every-option",
         "/opt/Agent.app/Contents/MacOS/Agent\0--allowgamepost\0--allowexternip\0--nohttpauth\0"
         "--testagentadmin\0--locale=frFR\0--db_path=/tmp/a.db\0--port=1120\0--adminport=1121\0"
         "--autoclosedelay=30\0-psn_0_1234"s);
    Seed("agent_options_fuzz", "beta", "Agent\0--betaport=6000\0--port=-1\0line\nbreak"s);
}

// Bundle property lists with each version key, and a bare version text.
void BundleVersions() {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    Seed("file_version_fuzz", "file-version",
         head + "\t<key>VexmoorFileVersion</key>\n\t<string>1.12.3.4567</string>\n</dict>\n</plist>\n");
    Seed("file_version_fuzz", "bundle-version",
         head + "\t<key>CFBundleVersion</key>\n\t<string>-2147483648.7</string>\n</dict>\n</plist>\n");
    Seed("file_version_fuzz", "text", "2147483647.0.0.1");
}

// Pipe messages as a client builds them, framed by their length word as the pipe carries them;
// each behind two bytes that pick the piece size and the peer.
void PipeMessages() {
    // The two bytes are spelt with their length: a literal would end at the NUL.
    auto picks = [](uint8_t low) { return std::string{char(low), '\0'}; };
    auto frame = [](const std::string& message) {
        const uint32_t length = uint32_t(message.size());
        std::string framed(4, '\0');
        std::memcpy(framed.data(), &length, 4);  // the machine's own order, as the pipe writes it
        return framed + message;
    };
    Transport::Request get;
    get.uri = "/agent";
    get.headers["pid"] = "4242";
    Seed("named_pipe_fuzz", "get", picks(3) + frame(Transport::BuildPipeMessage(get)));
    Transport::Request post;
    post.verb = "POST";
    post.uri = "/agent/install?x=1";
    post.headers["Authorization"] = "0123456789ABCDEF0123456789ABCDEF";
    const std::string body = "{\"uid\" : \"game\"}";
    post.body = body.c_str();
    post.bodyLength = body.size();
    Seed("named_pipe_fuzz", "post-twice",
         picks(0x10) + frame(Transport::BuildPipeMessage(post)) + frame(Transport::BuildPipeMessage(get)));
    Seed("named_pipe_fuzz", "too-long", std::string("\x00\x00\xFF\xFF\x00\x00", 6) + "GET");
    // A reply as the server sends it: status word, then the body and its terminator.
    const int32_t status = 200;
    std::string reply(4, '\0');
    std::memcpy(reply.data(), &status, 4);
    Seed("named_pipe_fuzz", "reply", picks(7) + frame(reply + "{}" + std::string(1, '\0')));
}

// Indirect manifests served from memory: documents separated by "\n%%\n", the first the top.
void IndirectManifests() {
    const std::string server = "server=s\n\tlocation=http://127.0.0.1/m/\n";
    const std::string leaf = "file=b.pkv\n\tsize=20\n\tpath=sp\nserverpath=sp\n\tpath=builds/7\n";
    uint8_t digest[16];
    ::MD5Digest(leaf.data(), leaf.size(), digest);
    Seed("manifest_indirect_fuzz", "partial-by-digest",
         server + "manifest_partial=m-" + Hex(digest, 16) + ".mfil\nfile=a.pkv\n\tsize=10\n\n%%\n" + leaf);
    Seed("manifest_indirect_fuzz", "nested-url",
         "manifest=http://127.0.0.1/m/d1.mfil\n\n%%\n" + server + "manifest_partial=d2.mfil\n\n%%\n" + leaf);
    Seed("manifest_indirect_fuzz", "loop", server + "manifest_partial=d0.mfil\n");
    std::string deep;
    for (int i = 1; i < 10; ++i)
        deep += "manifest=http://127.0.0.1/m/d" + std::to_string(i) + ".mfil\n\n%%\n";
    Seed("manifest_indirect_fuzz", "deep", deep + leaf);
    Seed("manifest_indirect_fuzz", "outside-base",
         "manifest=../other.mfil\n\n%%\nmanifest=file:///etc/other.mfil\n\n%%\n" + server +
             "manifest_partial=http://a.example/x.mfil\n");
}

// Delta chains: a level count byte, the base content, then per level the content it produces
// and its stored patch entry, each with a 16-bit length.
void DeltaChains() {
    namespace T = Vexmoor::Streaming::Testing;
    const auto blob = [](Bytes& out, const Bytes& b) {
        out.push_back(uint8_t(b.size()));
        out.push_back(uint8_t(b.size() >> 8));
        out.insert(out.end(), b.begin(), b.end());
    };
    const std::vector<Bytes> v = T::Versions(4, 300);
    const auto chain = [&](size_t levels, const std::function<Bytes(size_t)>& entryOf) {
        Bytes out{uint8_t(levels - 1)};
        blob(out, v[0]);
        for (size_t i = 1; i <= levels; ++i) {
            blob(out, v[i]);
            blob(out, entryOf(i));
        }
        return out;
    };
    const auto good = [&](size_t i) { return T::PatchEntry(T::DeltaPatch(v[i - 1], v[i])); };
    Seed("delta_chain_fuzz", "one-level", chain(1, good));
    Seed("delta_chain_fuzz", "three-levels", chain(3, good));
    Seed("delta_chain_fuzz", "same-digest-twice",
         chain(2, [&](size_t i) { return T::PatchEntry(T::DeltaPatch(v[i - 1], v[i], i == 2)); }));
    Seed("delta_chain_fuzz", "damaged-patch-data", chain(2, [&](size_t i) {
             Bytes e = good(i);
             if (i == 1) e[e.size() / 2] ^= 0x40;
             return e;
         }));
}

// Torrents with the publisher's extra keys, and ".part" chunk logs (the final size in 4 bytes,
// then records of start, length and data).
void TorrentSeeds() {
    const std::string files =
        "5:filesld6:lengthi60e4:pathl5:a.bine10:prioritiesli0ei1048576e1:se4:tagsl1:ai5ee4:type9:streaming"
        "13:streamVersioni3e15:priorityVersioni4eed6:lengthi40e4:pathl4:Data5:b.bineee";
    const std::string info =
        "4:infod" + files + "4:name4:Game12:piece lengthi16384e6:pieces20:" + std::string(20, 'x') + "e";
    Seed("torrent_extras_fuzz", "extras",
         "d10:autolaunchi1e11:choose pathi-1e15:direct download21:http://a/x;http://b/y13:download "
         "typei7e14:download label5:Label" +
             info + "6:locale4:deDEe");
    Seed("torrent_extras_fuzz", "wrong-types",
         "d10:autolaunch1:115:direct downloadl1:xe" + info + "6:localei5ee");
    Seed("torrent_extras_fuzz", "single-file",
         "d4:infod6:lengthi100e4:name4:Game12:piece lengthi16384e6:pieces20:" + std::string(20, 'x') +
             "4:type9:streamingee");
    const auto little = [](Bytes& out, std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
    };
    const auto part = [&](std::uint32_t finalSize,
                          const std::vector<std::pair<std::int64_t, std::int64_t>>& records,
                          std::size_t cut) {
        Bytes out;
        little(out, finalSize, 4);
        for (const auto& [start, length] : records) {
            little(out, std::uint64_t(start), 8);
            little(out, std::uint64_t(length), 8);
            for (std::int64_t i = 0; i < length && length < 100000; ++i) out.push_back(uint8_t(start + i));
        }
        out.resize(out.size() - cut);
        return out;
    };
    Seed("part_scan_fuzz", "two-chunks", part(300, {{0, 100}, {100, 200}}, 0));
    Seed("part_scan_fuzz", "gap-and-overlap", part(300, {{0, 100}, {50, 100}, {250, 50}}, 0));
    Seed("part_scan_fuzz", "cut-record", part(300, {{0, 100}, {100, 200}}, 50));
    Seed("part_scan_fuzz", "negative-length", part(300, {{0, 100}, {100, -16}, {100, 200}}, 0));
}

// The LED device protocol: what the tests' scripted device answers to the commands the target
// sends, recorded in the order the target reads it: the command's length and id, then per request
// a result byte (6 a failure) and, for a read that succeeded, the answer's length and bytes; the
// headset read's LED number comes before its requests.
class RecordingDevice : public Vexmoor::Platform::IOKit::UsbInterface {
public:
    RecordingDevice(Vexmoor::Platform::IOKit::ScriptedUsbInterface& device, Bytes& out)
        : device_(device), out_(out) {}
    Vexmoor::Platform::IOKit::IOReturn DeviceRequest(
        Vexmoor::Platform::IOKit::ControlRequest& request) override {
        const auto result = device_.DeviceRequest(request);
        const bool ok = result == Vexmoor::Platform::IOKit::kIOReturnSuccess;
        out_.push_back(ok ? 0 : 6);
        if (ok && request.requestType == 0xA1) {
            out_.push_back(uint8_t(request.lengthDone));
            out_.push_back(uint8_t(request.lengthDone >> 8));
            out_.insert(out_.end(), request.data, request.data + request.lengthDone);
        }
        return result;
    }
    uint8_t InterfaceNumber() const override { return device_.InterfaceNumber(); }

private:
    Vexmoor::Platform::IOKit::ScriptedUsbInterface& device_;
    Bytes& out_;
};

void LedDeviceReplies() {
    using Vexmoor::Platform::IOKit::ScriptedUsbInterface;
    struct Case {
        const char* name;
        uint16_t length;
        uint8_t commandId;
        uint8_t headsetLed;
        std::function<void(ScriptedUsbInterface&)> script;
    } cases[] = {
        {"set-colour", 5, 1, 0, [](ScriptedUsbInterface&) {}},
        {"get-colour", 5, 0x81, 1,
         [](ScriptedUsbInterface& d) {
             d.colours[4] = {10, 20, 30};
             d.states[11] = true;
             d.inputReports = {{5, 7, 8, 9}};
         }},
        {"busy-then-done", 3, 0x80, 2, [](ScriptedUsbInterface& d) { d.busyReads = 3; }},
        {"device-error", 6, 7, 0, [](ScriptedUsbInterface& d) { d.status = 3; }},
        {"three-chunks", 200, 7, 1,
         [](ScriptedUsbInterface& d) {
             d.inputReports = {{5, 1}};
         }},
        {"failing-writes", 5, 1, 2, [](ScriptedUsbInterface& d) { d.failWrites = 3; }},
        {"failing-reads", 5, 0x81, 0, [](ScriptedUsbInterface& d) { d.failReads = 4; }},
        {"dead-device", 5, 1, 1,
         [](ScriptedUsbInterface& d) {
             d.failWrites = 1000;
             d.failReads = 1000;
         }},
    };
    for (const Case& c : cases) {
        ScriptedUsbInterface device(3);
        c.script(device);
        Bytes seed{uint8_t(c.length), uint8_t(c.length >> 8), c.commandId};
        RecordingDevice recording(device, seed);
        std::vector<uint8_t> buffer(std::max<size_t>(c.length, 1));
        TolvaneTXCommand(&recording, 3, c.commandId, c.length, buffer.data());
        LedColor color;
        bool on = false;
        TvAPMDornelGetLEDColor(&recording, 4, &color);
        TvAPMDornelGetLEDState(&recording, 11, &on);
        seed.push_back(c.headsetLed);
        TvAPMQuilletReadLEDColor(&recording, c.headsetLed, &color);
        Seed("led_device_reply_fuzz", c.name, seed);
    }
}

// The launcher's sounds: WAV images of the sound tests, and Ogg Vorbis tones as the media stream
// opens them.
void LauncherSounds() {
    using SoundTest::Fmt;
    using SoundTest::Riff;
    const Bytes samples16(400, 7), samples8(300, 128), samples(64, 1);
    Seed("launcher_wav_fuzz", "pcm16-stereo-between-other-chunks",
         Riff({{"LIST", {1, 2, 3, 4}}, {"fmt ", Fmt(2, 22050, 16)}, {"junk", {9, 9}}, {"data", samples16}}));
    Seed("launcher_wav_fuzz", "pcm8-extended-format",
         Riff({{"fmt ", Fmt(1, 11025, 8, 18)}, {"data", samples8}}));
    Seed("launcher_wav_fuzz", "data-longer-than-the-image",
         Riff({{"fmt ", Fmt(1, 8000, 16)}, {"data", samples}}, 65));
    Seed("launcher_wav_fuzz", "data-before-fmt", Riff({{"data", samples}, {"fmt ", Fmt(1, 8000, 16)}}));
    Seed("launcher_wav_fuzz", "chunk-size-wraps",
         Riff({{"fmt ", Fmt(1, 8000, 16)}, {"data", samples}}, 0xFFFFFFF8u));

    Seed("launcher_media_stream_fuzz", "vorbis-mono", OggTest::EncodeTone(1, 8000, 2000));
    Seed("launcher_media_stream_fuzz", "vorbis-stereo", OggTest::EncodeTone(2, 11025, 1500));
    Bytes cut = OggTest::EncodeTone(1, 8000, 4000);
    cut.resize(cut.size() * 2 / 3);
    Seed("launcher_media_stream_fuzz", "vorbis-cut-short", cut);
}

// The Agent's replies as the launcher's readers take them (the reader tests' cases).
void LauncherReplies() {
    const std::pair<const char*, const char*> replies[] = {
        {"update-finished", R"({"state": 1004, "progress": 1, "playable": true, "download_rate": 1500.9})"},
        {"update-lists", R"({"download_current": [1, "x", 2], "thresholds": [0.5], "update_total": 7,
            "background_download_complete": true})"},
        {"requirements", R"({"error": 2511, "system_requirements": {"os": "10.7", "os": "10.9"}})"},
        {"requirements-refused", R"({"error": 2512, "system_requirements": {"ram": 2}})"},
        {"conflict", R"({"conflict_uri": "/update/x", "error_message": "busy", "error": 2410})"},
        {"wrong-kinds", R"({"state": "1004", "progress": true, "error": "2", "download_rate": 1e300})"},
        {"version", R"({"local_version": "1.2.3.18574", "build": 7, "needs_rebase": true,
            "patch_application_complete": false, "playable": 1})"},
        {"launch", R"({"authorization": "abc", "pid": 4321})"},
        {"options", R"({"p2penable": true, "ignorespeedtest": false, "backfillwhileplaying": true,
            "backfillafterquitting": true})"},
        {"options-wrong-kind", R"({"p2penable": "true", "ignorespeedtest": true})"},
        {"install-form", R"({"error": 2212, "form": {"game_dir": {"required_space": 5}}})"},
        {"task-start", R"({"result_uri": "/game/DRV", "response_uri": "/install/DRV"})"},
    };
    for (const auto& [name, text] : replies) Seed("launcher_readers_fuzz", name, std::string(text));
}

// Product codes and style sheets as the product-specific tests give them.
void LauncherProductTexts() {
    const std::pair<const char*, const char*> texts[] = {
        {"code-t2", "T2"},
        {"code-m3-ptr", "M3PTR"},
        {"code-drv-locale", "DRV_enUS"},
        {"code-t2-ptr-beta", "t2_ptr_beta"},
        {"sheet-fonts", "font-family: \"Arial Narrow\"; x: \"Vexmoor Serif TT\""},
        {"sheet-bold", "font: bold 16px \"Arial Narrow\"; y: Vexmoor Serif TT"},
        {"sheet-menu-padding",
         "a: VexmoorWideMed VexmoorWideReg VexmoorSans; QMenuBar::item { padding: 4px; }"},
        {"sheet-alternatives",
         "Vexmoor Display OT Light|Vexmoor Display OT|Sylfaen QMenuBar::item { padding: 6px; }"},
    };
    for (const auto& [name, text] : texts) Seed("launcher_product_texts_fuzz", name, std::string(text));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <corpus folder>\n");
        return 2;
    }
    gRoot = argv[1];
    Archives();
    Patches();
    PartialFiles();
    Texts();
    CompressedBlocks();
    HttpReplies();
    AgentRequests();
    ProcTexts();
    AgentDatabases();
    AgentCommandLines();
    AdminBodies();
    BundleVersions();
    PipeMessages();
    IndirectManifests();
    DeltaChains();
    TorrentSeeds();
    LedDeviceReplies();
    LauncherSounds();
    LauncherReplies();
    LauncherProductTexts();
    return 0;
}
