#include "Agent/Engine/ListenerRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace Agent {
namespace {

struct Listener {
    std::string name;
    std::vector<std::string>* heard = nullptr;
    std::function<void(Listener&)> onHeard;  // what the listener does from within a notification
};

class Registry : public ListenerRegistry<Listener> {
public:
    void OnListenerAdded(Listener& listener) override { added.push_back(listener.name); }
    void Tell() {
        Notify([](Listener& listener) {
            listener.heard->push_back(listener.name);
            if (listener.onHeard) listener.onHeard(listener);
        });
    }
    std::vector<std::string> added;
};

using Names = std::vector<std::string>;

struct Board {
    Registry registry;
    Names heard;
    Listener a{"a", &heard, {}};
    Listener b{"b", &heard, {}};
    Listener c{"c", &heard, {}};
};

TEST(ListenerRegistry, InOrderAddedAndOncePerAddition) {
    Board t;
    Registry& registry = t.registry;
    Names& heard = t.heard;
    Listener &a = t.a, &b = t.b, &c = t.c;
    registry.AddListener(&a);
    registry.AddListener(&b);
    registry.AddListener(&a);
    registry.AddListener(nullptr);
    EXPECT_EQ(registry.added, (Names{"a", "b", "a"}));
    registry.Tell();
    EXPECT_EQ(heard, (Names{"a", "b", "a"}));

    // One removal drops every addition.
    registry.RemoveListener(&a);
    EXPECT_EQ(registry.CountOf(&a), 0u);
    heard.clear();
    registry.Tell();
    EXPECT_EQ(heard, (Names{"b"}));

    // Removing a listener that is not there changes nothing.
    registry.RemoveListener(&c);
    heard.clear();
    registry.Tell();
    EXPECT_EQ(heard, (Names{"b"}));
}

TEST(ListenerRegistry, ListenersChangeTheRegistryFromWithinANotification) {
    const struct {
        const char* what;
        std::function<void(Board&)> arrange;
        Names first;   // heard in the notification that makes the change
        Names second;  // heard in the next one
    } cases[] = {
        {"a listener removes itself",
         [](Board& t) { t.a.onHeard = [&t](Listener& self) { t.registry.RemoveListener(&self); }; },
         {"a", "b", "c"},
         {"b", "c"}},
        {"a listener removes one not yet told",
         [](Board& t) { t.a.onHeard = [&t](Listener&) { t.registry.RemoveListener(&t.c); }; },
         {"a", "b"},
         {"a", "b"}},
        {"a listener removes one already told",
         [](Board& t) { t.c.onHeard = [&t](Listener&) { t.registry.RemoveListener(&t.a); }; },
         {"a", "b", "c"},
         {"b", "c"}},
        {"a listener adds one, told from the next notification on",
         [](Board& t) {
             t.b.onHeard = [&t](Listener& self) {
                 t.registry.AddListener(&t.a);
                 self.onHeard = nullptr;
             };
         },
         {"a", "b", "c"},
         {"a", "b", "c", "a"}},
        {"a listener notifies the registry again",
         [](Board& t) {
             t.c.onHeard = [&t](Listener& self) {
                 self.onHeard = nullptr;
                 t.registry.RemoveListener(&t.b);
                 t.registry.Tell();
             };
         },
         {"a", "b", "c", "a", "c"},
         {"a", "c"}},
    };
    for (const auto& each : cases) {
        Board t;
        t.registry.AddListener(&t.a);
        t.registry.AddListener(&t.b);
        t.registry.AddListener(&t.c);
        each.arrange(t);
        t.registry.Tell();
        EXPECT_EQ(t.heard, each.first) << each.what;
        t.heard.clear();
        t.registry.Tell();
        EXPECT_EQ(t.heard, each.second) << each.what;
    }
}

// The notifying thread and a thread that adds and removes listeners share the vector.
TEST(ListenerRegistry, ChangesFromAnotherThreadDuringNotifications) {
    ListenerRegistry<std::atomic<int>> registry;
    std::atomic<int> steady{0};
    std::atomic<int> coming{0};
    registry.AddListener(&steady);
    constexpr int kRounds = 2000;
    std::atomic<bool> done{false};
    std::thread changer([&] {
        while (!done.load()) {
            registry.AddListener(&coming);
            registry.AddListener(&coming);
            registry.RemoveListener(&coming);
        }
    });
    for (int i = 0; i < kRounds; ++i) registry.Notify([](std::atomic<int>& heard) { ++heard; });
    done.store(true);
    changer.join();
    EXPECT_EQ(steady.load(), kRounds);
    EXPECT_EQ(registry.CountOf(&coming), 0u);
    EXPECT_EQ(registry.CountOf(&steady), 1u);
}

}  // namespace
}  // namespace Agent
