#include "Agent/Resources/ResourceGarbageCollector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Agent/Log/LogFolder.h"
#include "Agent/Resources/Resource.h"
#include "System/Thread/Thread.h"

namespace {

using namespace std::chrono_literals;

// Where and in which order test nodes were deleted.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> deleted;  // "<name>@<thread>"
    void Add(const std::string& name) {
        const char* thread = Vexmoor::Thread::GetName(Vexmoor::Thread::GetCurrentRecord());
        std::lock_guard<std::mutex> lock(mutex);
        deleted.push_back(name + "@" + (thread ? thread : "?"));
    }
    size_t Size() {
        std::lock_guard<std::mutex> lock(mutex);
        return deleted.size();
    }
};

class TestNode : public Agent::Resource {
public:
    TestNode(const std::string& name, Journal* journal, Agent::UriNode* child = nullptr)
        : Resource(Agent::UriKey("/" + name, false)), name_(name), journal_(journal), child_(child) {
        if (child_) child_->AddRef();
    }
    ~TestNode() override {
        journal_->Add(name_);
        if (child_) child_->Release();
    }
    void Save(::Json::Object&) override {}
    const char* GetTypeName() const override { return "testnode"; }

private:
    std::string name_;
    Journal* journal_;
    Agent::UriNode* child_;
};

template <typename Condition>
bool Eventually(Condition condition) {
    for (int i = 0; i < 3000 && !condition(); ++i) std::this_thread::sleep_for(10ms);
    return condition();
}

TEST(ResourceCleanup, ReleasedNodesAreDeletedOnTheCleanupThreadChildrenBehindTheirParent) {
    AgentTest::ScopedLogFolder logs;
    Journal journal;
    Agent::ResourceGarbageCollector* collector = Agent::ResourceGarbageCollector::Instance();
    testing::internal::CaptureStdout();
    auto* child = new TestNode("child", &journal);
    auto* parent = new TestNode("parent", &journal, child);
    parent->AddRef();
    parent->Release();
    ASSERT_TRUE(Eventually([&] { return journal.Size() == 2; }));
    collector->Release();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(journal.deleted, (std::vector<std::string>{"parent@ResourceCleanup", "child@ResourceCleanup"}));
    EXPECT_NE(out.find("Queue 'testnode' Resource for delete\n"
                       "Deferred delete of 'testnode' Resource\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Deferred delete of 'testnode' Resource completed\n"), std::string::npos) << out;
}

// Holds the cleanup thread inside its destructor until opened.
class BlockingNode : public TestNode {
public:
    BlockingNode(Journal* journal, std::atomic<bool>* entered, std::atomic<bool>* open)
        : TestNode("blocker", journal), entered_(entered), open_(open) {}
    ~BlockingNode() override {
        *entered_ = true;
        while (!*open_) std::this_thread::sleep_for(1ms);
    }

private:
    std::atomic<bool>* entered_;
    std::atomic<bool>* open_;
};

TEST(ResourceCleanup, QueuedNodesAreDeletedBeforeTheStopCompletes) {
    AgentTest::ScopedLogFolder logs;
    Journal journal;
    Agent::ResourceGarbageCollector* collector = Agent::ResourceGarbageCollector::Instance();
    std::atomic<bool> entered{false}, open{false};
    auto* blocker = new BlockingNode(&journal, &entered, &open);
    blocker->AddRef();
    blocker->Release();
    ASSERT_TRUE(Eventually([&] { return entered.load(); }));
    // These wait in the queue while the thread is busy; several threads release at once.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                auto* node = new TestNode("n" + std::to_string(t) + "-" + std::to_string(i), &journal);
                node->AddRef();
                node->Release();
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(journal.Size(), 0u);
    testing::internal::CaptureStdout();
    std::thread stopper([&] { collector->Release(); });
    // The stop has begun once the collector takes nothing more (a null node it would skip).
    ASSERT_TRUE(Eventually([] { return !Agent::ResourceGarbageCollector::Enqueue(nullptr); }));
    open = true;
    stopper.join();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(journal.Size(), 101u);
    EXPECT_NE(out.find("Deleting remaining resources\n"), std::string::npos);
    for (const std::string& entry : journal.deleted)
        EXPECT_NE(entry.find("@ResourceCleanup"), std::string::npos);
}

TEST(ResourceCleanup, WithoutCollectorNodesAreDeletedAtOnce) {
    AgentTest::ScopedLogFolder logs;
    Journal journal;
    Agent::ResourceGarbageCollector::Instance()->Release();
    testing::internal::CaptureStdout();
    auto* node = new TestNode("late", &journal);
    node->AddRef();
    node->Release();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Delete 'testnode' Resource\n");
    ASSERT_EQ(journal.Size(), 1u);
    EXPECT_EQ(journal.deleted[0].find("late@ResourceCleanup"), std::string::npos);
    EXPECT_FALSE(Agent::ResourceGarbageCollector::Enqueue(nullptr));
}

}  // namespace
