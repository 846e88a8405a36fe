// Test fixture: a storage object over a partial file in a temporary folder,
// fetching from a test nginx that serves the source split with digests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Packages/Streaming/ManifestLoad.h"
#include "Packages/Streaming/PathId.h"
#include "Packages/Streaming/Storage.h"
#include "Packages/Streaming/testdata/StreamedSource.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "System/File/FileError.h"
#include "System/File/FileTestSupport.h"

namespace Vexmoor::Storage::Testing {

// The source length below is ten of these plus 777 bytes, so reads can also reach a short tail.
constexpr std::int32_t kChunk = 16384;

// Works on the process's manifest and storage, which SetUp fills and starts and TearDown takes
// down again for the next test.
class StorageServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.Available()) GTEST_SKIP() << server_.Reason();
        data_ = Streaming::Testing::MakeSource(10 * kChunk + 777);
        Streaming::Testing::Publish(server_, "data.bin", data_, 4096, 8192);
        Streaming::ManifestInfo* manifest = Streaming::GetManifest();
        Streaming::Manifests::ServerItem server("mirror");
        server.location = server_.Url("/");
        manifest->AddServer("mirror", server);
        auto transport = std::make_unique<Streaming::Manifests::TransportItem>("t");
        transport->md5Size = 4096;
        transport->splitSize = 8192;
        // Taken before the move, which leaves `transport` null. The manifest owns the item from
        // then on, so the pointer is good until DestroyManifest.
        const Streaming::Manifests::TransportItem* transportItem = transport.get();
        manifest->transports["t"] = std::move(transport);
        localPath_ = dir_ / "data.bin";
        id_ = Streaming::GetPathId(localPath_.c_str());
        Streaming::Manifests::FileItem item("data.bin");
        item.fileName = "data.bin";
        item.size = static_cast<std::int64_t>(data_.size());
        item.localPath = localPath_;
        manifest->AddFileItem(id_, item);
        // Set on the item the manifest finds by id, not on the local `item`.
        manifest->FindFileItem(id_)->transport = transportItem;
        ASSERT_TRUE(StartStorage());
        Open();
        File::SetErrorChain(nullptr);
    }
    // Undoes SetUp in reverse: the binding goes before the storage it refers to, and the manifest
    // goes last.
    void TearDown() override {
        binding_.Release();
        StopStorage();
        Streaming::DestroyManifest();
    }
    // Can be called again within a test to reopen the file; the old binding is released first.
    // Each pointer is checked before the next call uses it.
    void Open() {
        binding_.Release();
        Streaming::AttachArchiveEntry(&binding_, static_cast<std::int32_t>(id_), false);
        ASSERT_NE(nullptr, binding_.entry);
        object_ = GetStorageObject(binding_.entry, id_, data_.size());
        PartialFile* partial = OpenPartialFile(localPath_.c_str(), data_.size(), 1, nullptr);
        ASSERT_NE(nullptr, partial);
        object_->SetBackingStore(partial, data_.size());
        object_->SetSources(new CacheSource, new HttpSource(id_, data_.size()));
    }
    // `got` goes in as the wanted length and comes back as the delivered one. A failed fetch or
    // differing bytes return false, while a wrong count is recorded as a test failure by itself.
    bool Read(std::int64_t offset, std::int64_t length) {
        std::string out(static_cast<std::size_t>(length), '\0');
        std::int64_t got = length;
        if (!object_->FetchData(offset, &got, out.data())) return false;
        EXPECT_EQ(length, got);
        return data_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)) == out;
    }

    URL::TestSupport::NginxServer server_;
    File::Testing::TempDir dir_;
    std::string data_;
    std::string localPath_;
    std::uint32_t id_ = 0;
    Streaming::EntryBinding binding_;
    StorageObject* object_ = nullptr;
};

}  // namespace Vexmoor::Storage::Testing
