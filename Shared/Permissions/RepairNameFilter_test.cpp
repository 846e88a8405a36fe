#include "Shared/Permissions/RepairNameFilter.h"

#include <gtest/gtest.h>

namespace {

TEST(RepairNameFilter, SkipsFinderFilesLogsAndStreamingLocks) {
    struct Case {
        const char* name;
        bool idle;       // streaming storage not running
        bool streaming;  // streaming storage running
    };
    const Case cases[] = {
        {".DS_Store", true, true}, {"x.ds_store", true, true}, {"Agent.log", true, true},
        {"a.b.LOG", true, true},   {"a.lock", false, true},    {"b.LoCk", false, true},
        {"log", false, false},     {"a.logs", false, false},   {"a.log.txt", false, false},
        {"", false, false},        {nullptr, false, false},    {"lock.", false, false},
    };
    for (const Case& c : cases) {
        const char* shown = c.name ? c.name : "(null)";
        EXPECT_EQ(Permissions::IsRepairSkippedName(c.name, false), c.idle) << shown;
        EXPECT_EQ(Permissions::IsRepairSkippedName(c.name, true), c.streaming) << shown;
    }
}

}  // namespace
