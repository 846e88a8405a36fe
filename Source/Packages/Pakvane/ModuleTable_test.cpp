// The module table of a program that links the archive library: every core
// module with exactly the modules it uses, and the library's own module
// tearing its state down at shutdown.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "Packages/Pakvane/SFile.h"
#include "System/Module/Module.h"

namespace Vexmoor::Pakvane {
namespace {

using Table = std::map<std::string, std::set<std::string>>;

Table ProcessTable() {
    const Vexmoor::Using::Registry& r = Vexmoor::Using::ProcessRegistry();
    Table table;
    for (int16_t i = 0; i < r.RecordCount(); ++i) {
        const Vexmoor::Using::Module& m = r.Record(i);
        std::set<std::string>& uses = table[m.name];
        for (int16_t e = m.firstEdge; e != -1; e = r.Edge(e).next)
            uses.insert(r.Record(r.Edge(e).usedIndex).name);
    }
    return table;
}

// The core modules' own rows are compared by the core library's tests (a
// program links only the core objects it calls); these are the library's.
TEST(ModuleTable, LibraryModulesUseExactlyWhatTheyNeed) {
    const Table table = ProcessTable();
    const Table expected = {
        {"Vexmoor::Pakvane",
         {"Vexmoor::Memory", "Vexmoor::File", "Vexmoor::ThreadLocalStorage",
          "System_Pakvane::IOStackManager"}},
        {"System_Pakvane::IOStackManager", {}},
        {"Vexmoor::ThreadLocalStorage", {"Vexmoor::Thread", "Vexmoor::Memory"}},
    };
    for (const auto& [name, uses] : expected) {
        ASSERT_TRUE(table.count(name)) << name;
        EXPECT_EQ(table.at(name), uses) << name;
    }
    EXPECT_NE(Vexmoor::Using::ProcessRegistry().GetModule("Vexmoor::Pakvane").shutdown,
              &Vexmoor::Using::EmptyShutdown);
}

// In a child, so that the process's own modules stay as they are: releasing
// the library's static use shuts the module down, which frees the state; the
// next call makes a fresh one (the base path is the default again).
TEST(ModuleTable, LibraryStateGoesWithItsModule) {
    EXPECT_EXIT(
        {
            const char* mine = "/pakvane-module-test/";
            SFileSetBasePath(mine);
            char before[300] = {};
            char after[300] = {};
            SFileGetBasePath(before, sizeof before);
            Vexmoor::Using::ReleaseModule("Vexmoor::Pakvane");
            const bool shutDown =
                Vexmoor::Using::ProcessRegistry().GetModule("Vexmoor::Pakvane").shutdown == nullptr;
            SFileGetBasePath(after, sizeof after);
            std::_Exit(shutDown && std::strcmp(before, mine) == 0 && std::strcmp(after, mine) != 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace Vexmoor::Pakvane
