/*
 * Checks how the public file calls answer null paths, missing files and a handle whose information
 * cannot be read, and that Touch renews the time of a held lock file.
 */
#include "System/File/File.h"

#include <gtest/gtest.h>

#include <string>

#include "System/File/FileTestSupport.h"

namespace Vexmoor::File {
namespace {

using Testing::TempDir;
using Testing::WriteText;

TEST(FileCalls, KindsAndNullPaths) {
    TempDir dir;
    WriteText(dir / "f", "x");
    EXPECT_EQ(Exists(nullptr), KindNone);
    EXPECT_FALSE(ExistsOnDisk(nullptr));
    EXPECT_TRUE(IsFile((dir / "f").c_str()));
    EXPECT_FALSE(IsFile(dir.path().c_str()));
    EXPECT_TRUE(IsDirectory(dir.path().c_str()));
    EXPECT_FALSE(IsDirectory((dir / "f").c_str()));
    EXPECT_EQ(Exists((dir / "none").c_str()), KindNone);
    EXPECT_TRUE(Delete((dir / "f").c_str()));
    // The file is already gone, so a second delete reports failure.
    EXPECT_FALSE(Delete((dir / "f").c_str()));
}

TEST(FileCalls, InfoOfAFailedHandleIsTheZeroRecord) {
    TempDir dir;
    Handle* handle = nullptr;
    ASSERT_TRUE(Open((dir / "f").c_str(), ModeWriteCreate | OpenWriteShared, &handle));
    EXPECT_TRUE(WriteBytesAt(handle, "abcd", 0, 4));
    EXPECT_EQ(GetFileInfoRef(handle)->size, 4u);
    const int descriptor = handle->descriptor;
    handle->descriptor = -1;  // information can no longer be read
    // The result is a separate zero record, neither null nor the size of 4 read before.
    const FileInfo* info = GetFileInfoRef(handle);
    EXPECT_EQ(info->size, 0u);
    EXPECT_EQ(info->kind, KindNone);
    EXPECT_NE(info, &handle->info);
    FileInfo copy;
    EXPECT_FALSE(GetFileInfo(handle, &copy));
    // The real descriptor is put back so that Close can release it.
    handle->descriptor = descriptor;
    EXPECT_EQ(GetFileInfoRef(nullptr)->size, 0u);
    std::int64_t position = 77;
    EXPECT_FALSE(GetPosition(nullptr, &position));
    // A failed call leaves the output variable as it was.
    EXPECT_EQ(position, 77);
    Close(handle);
}

TEST(FileCalls, TouchSetsTheLockFileTime) {
    TempDir dir;
    LockFile record;
    record.path = dir / "t.lock";
    Touch(&record);  // nothing held: nothing done
    ASSERT_TRUE(AcquireLockFile(&record));
    // Moves the time far into the past, so a recent time below can come only from Touch.
    EXPECT_TRUE(SetLastWriteTime(record.handle, 0));
    Touch(&record);
    FileInfo info;
    ASSERT_TRUE(GetFileInfoByPath(record.path.c_str(), &info));
    // Ten minutes of margin allow for coarse file times.
    EXPECT_GT(info.lastWriteTime, Time::Now() - 600 * Time::kNanosecondsPerSecond);
    Close(record.handle);
}

}  // namespace
}  // namespace Vexmoor::File
