// agent.db: what a save writes, what a load rebuilds, how leftovers of an interrupted save are
// treated, and that a save killed at any moment leaves a file that loads.
#include "Agent/Database/DatabaseFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "Agent/Log/LogFolder.h"
#include "Agent/Resources/ResourceDatabase.h"

namespace {

namespace fs = std::filesystem;
using Agent::CompositeResource;
using Agent::NodeRef;
using Agent::ResourceDatabase;
using Agent::RootResource;
using Agent::UriKey;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

Json::Element ParseFile(const fs::path& path) {
    Json::Element element;
    EXPECT_TRUE(Json::Parse(ReadText(path), element)) << ReadText(path);
    return element;
}

std::vector<std::string> Links(const Json::Element& top, const std::string& name) {
    std::vector<std::string> links;
    const Json::Element* record = top.IsObject() ? top.AsObject().Find(name) : nullptr;
    if (record == nullptr || !record->IsObject()) return links;
    if (const Json::Element* array = record->AsObject().Find("links"); array && array->IsArray())
        for (const Json::Element& link : array->AsArray()) links.push_back(link.AsString());
    return links;
}

class DatabaseFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "agentdbXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        path_ = folder_ / "agent.db";
    }
    void TearDown() override {
        ResourceDatabase::Instance().Clear();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // "/" with a persistent composite "/a" that holds a persistent and a passing child.
    void BuildTree() {
        auto& database = ResourceDatabase::Instance();
        NodeRef root(new RootResource(UriKey("/", true)));
        database.Insert(UriKey("/", true), root.get());
        NodeRef a(new CompositeResource(UriKey("/a", true)));
        static_cast<CompositeResource*>(root.get())->AddChild(a.get(), true);
        NodeRef kept(new CompositeResource(UriKey("/a/kept", true)));
        static_cast<CompositeResource*>(a.get())->AddChild(kept.get(), true);
        NodeRef passing(new CompositeResource(UriKey("/a/passing", false)));
        static_cast<CompositeResource*>(a.get())->AddChild(passing.get(), false);
    }

    void Open(bool useFile = true) { Agent::OpenDatabaseFile(path_.string(), true, useFile, useFile); }
    void Reload() {
        ResourceDatabase::Instance().Clear();
        Open();
    }
    bool Has(const std::string& uri) { return bool(ResourceDatabase::Instance().Find(UriKey(uri, false))); }
    std::vector<fs::path> Leftovers() {
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            if (entry.path() != path_) names.push_back(entry.path().filename());
        return names;
    }

    AgentTest::ScopedLogFolder logs_;
    fs::path folder_;
    fs::path path_;
};

TEST_F(DatabaseFileTest, SavesPersistentResourcesAndLoadsThemBack) {
    Open();
    BuildTree();
    Agent::SaveDatabaseFile();
    ASSERT_TRUE(fs::exists(path_));
    EXPECT_TRUE(Leftovers().empty());

    const Json::Element top = ParseFile(path_);
    ASSERT_TRUE(top.IsObject());
    EXPECT_EQ(top.AsObject().Size(), 3u);  // "/", "/a", "/a/kept"; the passing child is not kept
    EXPECT_EQ(Links(top, "/a"), std::vector<std::string>{"/a"});
    EXPECT_EQ(top.AsObject().Find("/a/passing"), nullptr);
    const Json::Element* a = top.AsObject().Find("/a");
    ASSERT_NE(a, nullptr);
    const Json::Element* children = a->AsObject().Find("resource")->AsObject().Find("composite");
    ASSERT_NE(children, nullptr);
    ASSERT_TRUE(children->IsArray());
    ASSERT_EQ(children->AsArray().size(), 1u);
    EXPECT_EQ(children->AsArray()[0].AsString(), "kept");
    EXPECT_NE(top.AsObject().Find("/")->AsObject().Find("resource")->AsObject().Find("root"), nullptr);

    Reload();
    EXPECT_TRUE(Has("/"));
    EXPECT_TRUE(Has("/A"));
    EXPECT_TRUE(Has("/a/kept"));
    EXPECT_FALSE(Has("/a/passing"));
    // The composites hold their loaded children again: a second save writes the same text.
    NodeRef a2 = ResourceDatabase::Instance().Find(UriKey("/a", false));
    ASSERT_TRUE(a2);
    EXPECT_TRUE(static_cast<CompositeResource*>(a2.get())->GetChild(UriKey("kept", true)));
    EXPECT_EQ(Agent::SerializeDatabase(), Json::Write(top));
}

TEST_F(DatabaseFileTest, ResourceUnderPersistentAndPassingKeysIsOneRecordWithPersistentLinks) {
    Open();
    auto& database = ResourceDatabase::Instance();
    NodeRef node(new CompositeResource(UriKey("/x", true)));
    database.Insert(UriKey("/x", true), node.get());
    database.Insert(UriKey("/y", false), node.get());
    const std::string text = Agent::SerializeDatabase();
    Json::Element top;
    ASSERT_TRUE(Json::Parse(text, top));
    ASSERT_EQ(top.AsObject().Size(), 1u);
    const std::string name = top.AsObject().begin()->name;
    EXPECT_TRUE(name == "/x" || name == "/y") << name;
    EXPECT_EQ(Links(top, name), std::vector<std::string>{"/x"});
}

TEST_F(DatabaseFileTest, BadRecordsAreSkippedAndTheRestLoads) {
    WriteText(path_, R"({
        "/two": {"resource": {"composite": [], "root": []}, "links": ["/two"]},
        "/nolinks": {"resource": {"composite": []}},
        "/unknown": {"resource": {"spaceship": []}, "links": ["/unknown"]},
        "/task": {"resource": {"async_task": {"type": "t", "uid": "u", "config": {}}}, "links": ["/task"]},
        "/good": {"resource": {"composite": []}, "links": ["/good", "/alias"]}
    })");
    testing::internal::CaptureStdout();
    Open();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Has("/good"));
    EXPECT_TRUE(Has("/alias"));
    for (const char* skipped : {"/two", "/nolinks", "/unknown"}) EXPECT_FALSE(Has(skipped)) << skipped;
    EXPECT_NE(out.find("Database parse failure\n"), std::string::npos);
    // Each dropped record is named with why; the file as read is kept before a save drops them.
    for (const char* line :
         {"Database record \"/two\" dropped: its \"resource\" holds more than one member",
          "Database record \"/nolinks\" dropped: no \"links\" array",
          "Database record \"/unknown\" dropped: no resource is of the type \"spaceship\""})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    ASSERT_EQ(Leftovers().size(), 1u);
    EXPECT_EQ(Leftovers()[0].string().rfind("agent.db.bad-", 0), 0u) << Leftovers()[0];
    EXPECT_EQ(ReadText(folder_ / Leftovers()[0]), ReadText(path_));

    // A saved task waits for its restart; with no client (and no /agent) to want it, it goes.
    EXPECT_TRUE(Has("/task"));
    Agent::RestartPendingTasks();
    EXPECT_FALSE(Has("/task"));

    // What a resource that keeps nothing writes (an empty payload) drops nothing: no copy.
    ResourceDatabase::Instance().Clear();
    fs::remove(folder_ / Leftovers()[0]);
    WriteText(path_, R"({"/empty": {"resource": {}, "links": ["/empty"]},
        "/good": {"resource": {"composite": []}, "links": ["/good"]}})");
    Open();
    EXPECT_TRUE(Has("/good"));
    EXPECT_TRUE(Leftovers().empty());
}

// A ".old" file is what a save leaves when it stopped between its two moves; a ".new" one when
// it stopped before it; a whole ".new" (it is synced before any move) with no agent.db, when it
// stopped after moving agent.db aside or, in a fresh root, before its only move.
TEST_F(DatabaseFileTest, LeftoversOfAnInterruptedSave) {
    const std::string oldText = R"({"/old": {"resource": {"composite": []}, "links": ["/old"]}})";
    const std::string newText = R"({"/new": {"resource": {"composite": []}, "links": ["/new"]}})";
    const std::string freshText = R"({"/fresh": {"resource": {"composite": []}, "links": ["/fresh"]}})";
    struct Case {
        const char* name;
        const char* current;  // null: no agent.db; "new": a good one
        bool withOld;
        const char* fresh;  // the ".new" file: null, "half" or "whole"
        const char* loaded;
        bool setAside;  // the unreadable agent.db is kept under another name
    } cases[] = {
        {"old only", nullptr, true, nullptr, "/old", false},
        {"newer file wins over old", "new", true, nullptr, "/new", false},
        {"unreadable file, old restored", "{ not json", true, nullptr, "/old", true},
        {"unreadable file, no old", "{ not json", false, nullptr, nullptr, true},
        {"empty file, old restored", "", true, nullptr, "/old", false},
        {"unfinished new is dropped", "new", false, "half", "/new", false},
        {"whole new beside a good file is dropped", "new", false, "whole", "/new", false},
        {"first save cut before its move", nullptr, false, "whole", "/fresh", false},
        {"save cut between its moves: new over old", nullptr, true, "whole", "/fresh", false},
        {"half new with old: old", nullptr, true, "half", "/old", false},
        {"half new alone: empty", nullptr, false, "half", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(folder_)) fs::remove(entry.path());
        ResourceDatabase::Instance().Clear();
        if (c.current != nullptr) WriteText(path_, std::string(c.current) == "new" ? newText : c.current);
        if (c.withOld) WriteText(path_.string() + ".old", oldText);
        if (c.fresh != nullptr)
            WriteText(path_.string() + ".new", std::string(c.fresh) == "whole" ? freshText : "{\"/half");
        Open();
        for (const char* uri : {"/old", "/new", "/fresh"})
            EXPECT_EQ(Has(uri), c.loaded != nullptr && std::string(c.loaded) == uri) << uri;
        EXPECT_FALSE(fs::exists(path_.string() + ".old"));
        EXPECT_FALSE(fs::exists(path_.string() + ".new"));
        // The state started from is agent.db now.
        if (c.loaded != nullptr) {
            Json::Element top = ParseFile(path_);
            EXPECT_NE(top.AsObject().Find(c.loaded), nullptr);
        }
        bool aside = false;
        for (const fs::path& name : Leftovers())
            aside = aside || name.string().rfind("agent.db.bad-", 0) == 0;
        EXPECT_EQ(aside, c.setAside);
        // An unreadable file is never silently replaced: without ".old" the database is empty
        // and the bad text is still on disk.
        if (c.setAside && !c.withOld) {
            EXPECT_FALSE(fs::exists(path_));
            EXPECT_FALSE(Has("/"));
        }
    }
}

// What stands where agent.db belongs and cannot be read whole, or could never be replaced, is
// kept aside as it is, and the Agent's saves go on: a save that could not land would acknowledge
// changes that are lost at the next start.
TEST_F(DatabaseFileTest, WhatCannotBeReadOrReplacedIsKeptAside) {
    const std::string kept = R"({"/kept": {"resource": {"composite": []}, "links": ["/kept"]}})";
    // A valid text above the size the Agent reads: one record with a long string.
    std::string large = R"({"/kept": {"resource": {"composite": ["x"]}, "links": ["/kept"]}, "/big": ")";
    large += std::string(size_t(Agent::kMaxDatabaseBytes), 'a');
    large += "\"}";
    struct Case {
        const char* name;
        bool folder;       // a folder stands at the path at the start
        bool folderLater;  // a folder takes the path while the Agent runs
        bool tooLarge;
    } cases[] = {
        {"a folder at the start", true, false, false},
        {"a folder while running", false, true, false},
        {"a file above the size cap", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(folder_)) fs::remove_all(entry.path());
        ResourceDatabase::Instance().Clear();
        if (c.folder) {
            fs::create_directory(path_);
            WriteText(path_ / "inside", "kept");
        }
        if (c.folderLater) WriteText(path_, kept);
        if (c.tooLarge) WriteText(path_, large);
        testing::internal::CaptureStdout();
        Open();
        EXPECT_EQ(Has("/kept"), c.folderLater);
        EXPECT_FALSE(Has("/big"));
        if (c.folderLater) {
            fs::remove(path_);
            fs::create_directory(path_);
            WriteText(path_ / "inside", "kept");
        }
        BuildTree();
        Agent::SaveDatabaseFile();
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(fs::is_regular_file(path_)) << out;
        EXPECT_NE(ParseFile(path_).AsObject().Find("/a/kept"), nullptr);
        std::vector<fs::path> aside;
        for (const fs::path& name : Leftovers())
            if (name.string().rfind("agent.db.bad-", 0) == 0) aside.push_back(folder_ / name);
        ASSERT_EQ(aside.size(), 1u) << out;
        if (c.tooLarge) {
            EXPECT_EQ(fs::file_size(aside[0]), large.size());
            EXPECT_NE(out.find("is larger than"), std::string::npos) << out;
        } else {
            EXPECT_EQ(ReadText(aside[0] / "inside"), "kept");
        }
    }
}

TEST_F(DatabaseFileTest, FailedWriteLeavesTheFileInPlace) {
    Open();
    BuildTree();
    Agent::SaveDatabaseFile();
    const std::string before = ReadText(path_);
    ResourceDatabase::Instance().Insert(UriKey("/later", true),
                                        new CompositeResource(UriKey("/later", true)));
    // A folder in the way of the ".new" file makes the write fail.
    fs::create_directory(path_.string() + ".new");
    Agent::SaveDatabaseFile();
    EXPECT_EQ(ReadText(path_), before);
    EXPECT_FALSE(fs::exists(path_.string() + ".old"));
}

TEST_F(DatabaseFileTest, WithoutFileUseNothingIsReadOrWritten) {
    WriteText(path_, R"({"/kept": {"resource": {"composite": []}, "links": ["/kept"]}})");
    const std::string before = ReadText(path_);
    Open(false);
    EXPECT_FALSE(Has("/kept"));
    BuildTree();
    testing::internal::CaptureStdout();
    Agent::SaveDatabaseFile();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadText(path_), before);
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_NE(out.find("Serialized Database:\n-------------------------------------------\n\n{"),
              std::string::npos);
}

// A child process changes the database and saves over and over, reporting each finished save;
// it is killed at random moments. After each kill the file loads and holds the state of the last
// reported save or of the one after it.
TEST_F(DatabaseFileTest, SaveKilledAtAnyMomentLeavesALoadableFile) {
    std::mt19937 random(20261219);
    int next = 0;
    for (int iteration = 0; iteration < 40; ++iteration) {
        SCOPED_TRACE(iteration);
        ResourceDatabase::Instance().Clear();
        Open();  // also rolls back what the previous kill left
        const int start = next;
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(report[0]);
            for (int i = start;; ++i) {
                // Every step adds one resource and takes an older one away again.
                const std::string name = "/r" + std::to_string(i);
                ResourceDatabase::Instance().Insert(UriKey(name, true),
                                                    new CompositeResource(UriKey(name, true)));
                if (i >= 3) ResourceDatabase::Instance().Remove(UriKey("/r" + std::to_string(i - 3), true));
                Agent::SaveDatabaseFile();
                if (write(report[1], &i, sizeof i) != sizeof i) _exit(1);
            }
        }
        close(report[1]);
        // Let the child get through a few saves, then kill it somewhere inside one.
        int last = start - 1;
        const int saves = 1 + int(random() % 8);
        for (int i = 0; i < saves; ++i)
            if (read(report[0], &last, sizeof last) != sizeof last) break;
        usleep(useconds_t(random() % 3000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        int value = 0;
        while (read(report[0], &value, sizeof value) == sizeof value) last = value;
        close(report[0]);

        ResourceDatabase::Instance().Clear();
        Open();
        ASSERT_TRUE(fs::exists(path_));
        Json::Element top;
        ASSERT_TRUE(Json::Parse(ReadText(path_), top));
        int highest = -1;
        for (int i = std::max(0, last - 4); i <= last + 4; ++i)
            if (Has("/r" + std::to_string(i))) highest = i;
        // Either the last finished save or the one that was under way, and nothing in between.
        ASSERT_TRUE(highest == last || highest == last + 1) << highest << " after " << last;
        for (int i = std::max(0, highest - 5); i <= highest; ++i)
            EXPECT_EQ(Has("/r" + std::to_string(i)), i >= highest - 2) << i;
        next = highest + 1;
    }
}

}  // namespace
