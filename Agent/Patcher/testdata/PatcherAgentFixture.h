// Test support: a "patch on demand" product whose torrent carries its version N archive and the
// archive that patches it to N+1 (tests/fixtures/patches/StreamedPatchProduct.h), both streamed,
// the patch archive's three runs of changed files on priority levels 0, 1 and 2. aria2c and
// nginx web seeds serve the data, the publisher's documents and the streamed files' HTTP copies
// are on the mirror, and the test Agent runs the real patchers. After a run the files read back
// through the streaming layer from the archives the game opens: N, the patch and the cache.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Agent/Products/testdata/BackfillFixture.h"
#include "DocumentMirror.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "PatchService.h"
#include "SeedServers.h"
#include "StreamedPatchProduct.h"

namespace AgentTest {

class StreamedPatchAgentTest : public BackfillAgentTest {
protected:
    StreamedPatchAgentTest() = default;
    explicit StreamedPatchAgentTest(const char* executable) : BackfillAgentTest(executable) {}

    static constexpr int64_t kPiece = 32768;
    static constexpr int32_t kBuild = 101;
    static constexpr const char* kBasePath = "game/base.PKV";
    static constexpr const char* kPatchPath = "game/base/patch-101.PKV";
    static constexpr const char* kCachePath = "Cache/game/base/patch-base-101.PKV";

    void SetUp() override {
        if (!mirror_.Available()) GTEST_SKIP() << mirror_.Reason();
        BackfillAgentTest::SetUp();
        if (HasFatalFailure()) return;
        environment_.push_back("AGENT_TEST_REAL_PATCHER=1");
        Vexmoor::PatchFixture::TreeSpec tree;
        tree.seed = 61;
        tree.files = 30;
        tree.fileSize = 24000;
        tree.changed = 12;
        patch_ = Vexmoor::PatchFixture::MakeStreamedPatch(tree, kPiece);
        ASSERT_FALSE(patch_.baseArchive.empty());
        ASSERT_FALSE(patch_.patchArchive.empty());
        // Every section has a file to patch, else the order of their completion says nothing.
        int perLevel[3] = {};
        for (const auto& [name, level] : patch_.levelOf) ++perLevel[level];
        ASSERT_TRUE(perLevel[0] > 0 && perLevel[1] > 0 && perLevel[2] > 0)
            << perLevel[0] << " " << perLevel[1] << " " << perLevel[2];
    }
    void TearDown() override {
        seeds_.reset();
        BackfillAgentTest::TearDown();
    }

    // The seeded product: torrent, seed folder, web seeds, documents and the product record.
    // `seeded` is the patch archive the publisher made the torrent from (a damaged one, say);
    // with `firstSeedCopy` the first web seed serves those bytes for it instead.
    void Publish(int64_t seedRate = 0, const std::string& seeded = {},
                 const std::string& firstSeedCopy = {}) {
        const std::string patchBytes = seeded.empty() ? patch_.patchArchive : seeded;
        published_ = std::make_unique<Vexmoor::Publisher::Product>("game", kPiece, uint32_t(getpid()));
        Vexmoor::Publisher::ProductFile base;
        base.path = "base.PKV";
        base.type = "streaming";
        base.streamVersion = 1;
        base.data = patch_.baseArchive;
        published_->Add(base);
        if (heldBackAfterBase_) {
            // Right behind the archive, sharing its last piece: a file the product's tags hold
            // back for a later download.
            Vexmoor::Publisher::ProductFile& next = published_->AddLoose("next.bin", 3 * kPiece + 1000);
            next.tags = {"NEXT"};
        }
        published_->AlignToPiece();
        Vexmoor::Publisher::ProductFile patch;
        patch.path = "base/patch-101.PKV";
        patch.type = "streaming";
        patch.streamVersion = 1;
        patch.priorityVersion = 1;
        // Bucket 0 up to the first offset, 1 up to the second, 2 from there.
        patch.priorities = {patch_.levelStart[0], patch_.levelStart[1], patch_.levelStart[1]};
        patch.data = patchBytes;
        published_->Add(patch);
        published_->TopLevel()["announce"] = tracker_.AnnounceUrl();

        std::filesystem::remove_all(seedRoot_);
        ASSERT_TRUE(published_->WriteTo(seedRoot_));
        seeds_ = std::make_unique<Vexmoor::Publisher::SeedServers>(seedRoot_, 2);
        if (!firstSeedCopy.empty()) {
            const std::string other = seedRoot_ + "-first";
            std::filesystem::remove_all(other);
            ASSERT_TRUE(published_->WriteTo(other));
            std::ofstream(published_->PathUnder(other, published_->Files().size() - 1),
                          std::ios::binary | std::ios::trunc)
                << firstSeedCopy;
            seeds_->SetRoot(0, other);
        }
        if (seedRate > 0) {
            seeds_->SetRateLimit(0, seedRate);
            seeds_->SetRateLimit(1, seedRate);
        }
        ASSERT_TRUE(seeds_->Start()) << seeds_->Reason();
        published_->TopLevel()["direct download"] = seeds_->Url(0) + "|" + seeds_->Url(1);
        torrent_ = published_->Torrent();
        std::ofstream(torrentPath_, std::ios::binary | std::ios::trunc) << torrent_;
        std::ofstream(folder_ + "/game.torrent", std::ios::binary | std::ios::trunc) << torrent_;

        // The streamed files' HTTP copies, as the streaming layer fetches what it reads first.
        mirror_.Put(kBasePath, patch_.baseArchive);
        mirror_.Put(kPatchPath, patchBytes);
        manifest_ = "version=2\n";
        for (const auto& [path, size] : {std::pair<std::string, size_t>{kBasePath, patch_.baseArchive.size()},
                                         {kPatchPath, patchBytes.size()}})
            manifest_ += "file=" + path + "\n\tname=" + path + "\n\tsize=" + std::to_string(size) +
                         "\n\tfileversion=1\n\ttag=base\n\tflags=" + (path == kPatchPath ? "4" : "0") + "\n";
        Vexmoor::Publisher::PatchService::Build build;
        build.build = kBuild;
        {
            const std::string root = mirror_.Url("/");
            build.servers = root.substr(7);
        }
        // Sections: level 0, level 1, everything above.
        build.configDocument = "<config><version product=\"tvx\"><server id=\"one\" url=\"" +
                               mirror_.Url("/") +
                               "\"/><threshold red=\"0\" yellow=\"1\" speed=\"0\"/></version></config>";
        build.installBlob = R"({"config": {}})";
        // The game data keeps the loose-file patcher a piece listener in every run, the resumed one too.
        build.gameBlob = R"({"config": {"use_old_updater": false}})";
        build.torrent = torrent_;
        build.manifest = manifest_;
        service_.Publish(mirror_, "tvx", build);
        using Vexmoor::Publisher::DocumentMirror;
        mirror_.Put("tvx-101-" + DocumentMirror::Digest(torrent_) + ".torrent", torrent_);
        mirror_.Put("tvx-101-" + DocumentMirror::Digest(manifest_) + ".mfil", manifest_);
        // Archives live straight in the install folder; the base data set's patches in
        // "game/base/" ("patch-101.PKV" from the pattern's prefix and build).
        extraRecord_ = R"("update_method": "patch on demand", "use_old_updater": false, "playable": false,
            "manifest_file_path": "game.mfil", "current_version": 100, "update_identifier": "patch",
            "base_update_files_dir": "game/base",
            "update_regex": "^game/(?P<dataset>[a-z]+)/(?P<prefix>[a-z]+)-(?P<build>\\d+)\\.pkv$",
            "patch_url": )" +
                       Quoted(service_.Url()) + ", ";
    }

    double StatusNumber(const char* name) { return Number(Get("/update/game1"), name); }
    bool StatusFlag(const char* name) {
        const auto reply = Get("/update/game1");
        const Json::Element* value = Path(reply.json, {name});
        return value != nullptr && value->IsBoolean() && value->AsBoolean();
    }
    // Waits for the update's end: complete (1004) or failed.
    bool WaitForEnd() {
        return WaitFor([&] {
            const double state = StatusNumber("state");
            return state == 1004 || state == 1200 || state == 1202;
        });
    }
    std::string Logs() {
        std::string text;
        for (const char* stem : {"Logs/AgentDownload", "Logs/AgentErrors", "Logs/AgentUpdate"})
            for (const auto& file : layout_.LogFiles(stem)) text += ReadFile(file);
        return text;
    }
    std::string CacheArchive() const { return folder_ + "/" + kCachePath; }
    // The base archive's bytes in its partial file on disk (the chunk map and trailer after them
    // left out).
    std::string BaseOnDisk() const {
        return ReadFile(fs::path(folder_) / kBasePath).substr(0, patch_.baseArchive.size());
    }

    // Every file of `tree` through the streaming layer from N, the patch and the cache (opened in
    // that order, as their priorities rise); "none" when all equal, else the first difference.
    // Files the tree does not hold must not read at all.
    std::string ReadBackDifference(const Vexmoor::PatchFixture::Tree& tree,
                                   const Vexmoor::PatchFixture::Tree& gone) {
        namespace P = Vexmoor::Pakvane;
        if (!Vexmoor::Streaming::InitializeStreaming((folder_ + "/game.mfil").c_str(), folder_.c_str(),
                                                     nullptr, nullptr))
            return "(no streaming)";
        std::string difference = "none";
        uint64_t handles[3] = {};
        const std::string paths[3] = {folder_ + "/" + kBasePath, folder_ + "/" + kPatchPath, CacheArchive()};
        const uint32_t priorities[3] = {0, kBuild, kBuild};
        for (int i = 0; i < 3 && difference == "none"; ++i)
            if (!P::SFileOpenArchive(paths[i].c_str(), priorities[i], 0, &handles[i]))
                difference = paths[i] + " does not open";
        for (auto it = tree.begin(); it != tree.end() && difference == "none"; ++it) {
            const std::string read = ReadName(0, Vexmoor::PatchFixture::Backslashed(it->first));
            if (read != it->second) difference = it->first + (read.empty() ? " does not read" : " differs");
        }
        for (auto it = gone.begin(); it != gone.end() && difference == "none"; ++it) {
            P::SFileHandle file = nullptr;
            if (P::SFileOpenFileEx(0, Vexmoor::PatchFixture::Backslashed(it->first).c_str(), nullptr, 0,
                                   &file, nullptr, -1) == 1)
                difference = it->first + " still reads";
            if (file) P::SFileCloseFile(file);
        }
        for (const uint64_t handle : handles)
            if (handle) P::SFileCloseArchive(handle);
        Vexmoor::Streaming::ShutdownStreaming();
        return difference;
    }
    // The bytes of a name in the archive (0: every open archive by priority); empty when it does not read.
    static std::string ReadName(uint64_t archive, const std::string& name) {
        namespace P = Vexmoor::Pakvane;
        P::SFileHandle file = nullptr;
        if (P::SFileOpenFileEx(archive, name.c_str(), nullptr, 0, &file, nullptr, -1) != 1) {
            if (file) P::SFileCloseFile(file);
            return {};
        }
        std::string bytes(size_t(std::max<int64_t>(P::SFileGetFileSize(file), 0)), '\0');
        uint32_t got = 0;
        if (!bytes.empty() &&
            (!P::SFileReadFile(file, bytes.data(), uint32_t(bytes.size()), &got) || got != bytes.size()))
            bytes.clear();
        P::SFileCloseFile(file);
        return bytes;
    }
    // The changed files the cache archive holds as N+1 (opened on its own); -1 when it does not open.
    int CachedAsNext() {
        namespace P = Vexmoor::Pakvane;
        uint64_t cache = 0;
        if (!P::SFileOpenArchive(CacheArchive().c_str(), 0, 0, &cache)) return -1;
        int count = 0;
        for (const auto& [name, level] : patch_.levelOf) {
            std::string path = name;
            std::replace(path.begin(), path.end(), '\\', '/');
            count += ReadName(cache, name) == patch_.versions.after.at(path);
        }
        P::SFileCloseArchive(cache);
        return count;
    }
    Vexmoor::PatchFixture::Tree Removed() const {
        Vexmoor::PatchFixture::Tree gone;
        for (const auto& [path, bytes] : patch_.versions.before)
            if (!patch_.versions.after.count(path)) gone[path] = bytes;
        return gone;
    }

    // A file held back for later (tag "NEXT") follows the base archive without a piece boundary.
    bool heldBackAfterBase_ = false;
    Vexmoor::PatchFixture::StreamedPatch patch_;
    Vexmoor::Publisher::DocumentMirror mirror_;
    Vexmoor::Publisher::PatchService service_;
    std::unique_ptr<Vexmoor::Publisher::SeedServers> seeds_;
    std::string torrent_, manifest_;
};

}  // namespace AgentTest
