#include "Reporters/VexmoorError/Report/SystemFacts.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>

#include "System/Net/Socket.h"

namespace {

namespace fs = std::filesystem;

TEST(SystemFacts, MemoryGrouping) {
    constexpr uint64_t kMiB = 1ull << 20, kGiB = 1ull << 30, kTiB = 1ull << 40;
    struct Case {
        uint64_t memory;
        const char* text;
    };
    const Case cases[] = {
        {0, "  0.0    -   0.49 GB"},
        {256 * kMiB, "  0.0    -   0.49 GB"},
        {512 * kMiB, "  0.5 GB -   0.99 GB"},
        {kGiB, "  1.0 GB -   1.49 GB"},
        {kGiB + kGiB / 2, "  1.5 GB -   1.99 GB"},
        {4 * kGiB, "  4.0 GB -   5.99 GB"},
        {6 * kGiB, "  6.0 GB -   7.99 GB"},
        {8 * kGiB - 1, "  6.0 GB -   7.99 GB"},
        {8 * kGiB, "  8.0 GB -  11.99 GB"},
        {768 * kGiB, "768.0 GB -   0.99 TB"},
        {kTiB, "  1.0 TB +"},
        {5 * kTiB, "  1.0 TB +"},
    };
    for (const Case& c : cases) EXPECT_EQ(MemoryGroupingText(c.memory), c.text) << c.memory;
    EXPECT_GT(GetPhysicalMemory(), 0u);
    EXPECT_TRUE(OSIs64Bit());
}

TEST(SystemFacts, OperatingSystemVersion) {
    struct Case {
        const char* osRelease;
        const char* family;
        const char* build;
    };
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"10.8.2\"\n", "Debian GNU/Linux 10.8",
         "Debian GNU/Linux 10.8.2 (6.1.0-test)"},
        {"PRETTY_NAME=x\nNAME=Debian\nVERSION_ID=\"12\"\n", "Debian 12.0", "Debian 12.0.0 (6.1.0-test)"},
        {"NAME='Other'\nVERSION_ID=3.1\n", "Other 3.1", "Other 3.1.0 (6.1.0-test)"},
        {"", "Linux 0.0", "Linux 0.0.0 (6.1.0-test)"},
    };
    for (const Case& c : cases) {
        CStr text(64);
        OSVersionStringFrom(text, false, c.osRelease, "6.1.0-test");
        EXPECT_STREQ(text.c_str(), c.family);
        OSVersionStringFrom(text, true, c.osRelease, "6.1.0-test");
        EXPECT_STREQ(text.c_str(), c.build);
    }
    CStr own(64);
    OSVersionString(own, true);
    EXPECT_NE(std::string(own.c_str()).find(" ("), std::string::npos) << own.c_str();
}

TEST(SystemFacts, UserName) {
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    char name[256];
    ASSERT_TRUE(GetOsUserName(name, sizeof name));
    EXPECT_STREQ(name, entry->pw_name);
    char small[3];
    ASSERT_TRUE(GetOsUserName(small, sizeof small));
    EXPECT_EQ(std::string(small), std::string(entry->pw_name).substr(0, 2));
    EXPECT_FALSE(GetOsUserName(nullptr, 10));
    EXPECT_FALSE(GetOsUserName(name, 0));
}

TEST(SystemFacts, UuidsAreUpperCaseAndAShortBufferIsLeftAlone) {
    char uuid[37];
    GenerateUUIDString(uuid, sizeof uuid);
    ASSERT_EQ(std::strlen(uuid), 36u);
    for (int i = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(uuid[i], '-');
        } else {
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(uuid[i])) &&
                        !std::islower(static_cast<unsigned char>(uuid[i])))
                << uuid;
        }
    }
    char other[37];
    GenerateUUIDString(other, sizeof other);
    EXPECT_STRNE(uuid, other);
    char shorter[36];
    std::memset(shorter, 'z', sizeof shorter);
    GenerateUUIDString(shorter, sizeof shorter);
    EXPECT_EQ(std::string(shorter, sizeof shorter), std::string(36, 'z'));
}

class Preferences : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "reporterprefsXXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        SetPreferencesStore(folder_, "com.vexmoor.error");
    }
    void TearDown() override {
        SetPreferencesStore("", "");
        fs::remove_all(folder_);
    }
    std::string folder_;
};

TEST_F(Preferences, KeysStoreAndRetrieve) {
    EXPECT_EQ(GetKey("EnteredBy", 0), "EnteredBy");
    EXPECT_EQ(GetKey("EnteredBy", 2), "EnteredBy/2");
    unsigned size = 99;
    char buffer[64];
    EXPECT_FALSE(RegistryRetrieveString("EnteredBy", buffer, size));
    EXPECT_EQ(size, 99u) << "nothing stored: the size stays";
    ASSERT_TRUE(RegistryStoreString("EnteredBy", "tester"));
    ASSERT_TRUE(RegistryStoreString("EnteredBy", "second", 2));
    size = 6;  // one byte short
    EXPECT_FALSE(RegistryRetrieveString("EnteredBy", buffer, size));
    EXPECT_EQ(size, 7u);
    EXPECT_TRUE(RegistryRetrieveString("EnteredBy", buffer, size));
    EXPECT_STREQ(buffer, "tester");
    size = sizeof buffer;
    EXPECT_TRUE(RegistryRetrieveString("EnteredBy", buffer, size, 2));
    EXPECT_STREQ(buffer, "second");
    EXPECT_TRUE(fs::exists(folder_ + "/com.vexmoor.error.plist"));
}

TEST_F(Preferences, UserUuidIsKeptUntilRemoved) {
    const std::string first = UserUUID();
    EXPECT_EQ(first.size(), 36u);
    EXPECT_EQ(UserUUID(), first);
    RegistryStoreString("UserUUID", "11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(UserUUID(), "11111111-2222-3333-4444-555555555555");
    RegistryRemove("UserUUID");
    const std::string made = UserUUID();
    EXPECT_EQ(made.size(), 36u);
    EXPECT_NE(made, "11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(UserUUID(), made) << "the new one was stored";
}

// Internal only when the maker's network answers with addresses of its own; a loopback address,
// first or not, never counts (the system's resolver sorts it first).
TEST(InternalNetwork, OnlyAnAnswerOfPrivateAddressesWithoutTheLoopbackIsInternal) {
    SetInternalCheckHost("check.internal.test");
    struct Case {
        std::vector<const char*> addresses;  // empty: the name does not resolve
        bool internal;
    };
    const Case cases[] = {{{"10.1.2.3"}, true},
                          {{"172.16.0.9", "192.168.4.5"}, true},
                          {{"172.31.255.255"}, true},
                          {{"172.32.0.1"}, false},
                          {{"127.0.0.1"}, false},
                          {{"127.0.0.2"}, false},
                          {{}, false},
                          {{"127.0.0.1", "10.1.2.3"}, false},
                          {{"10.1.2.3", "127.0.0.1"}, false},
                          {{"10.1.2.3", "198.51.100.7"}, false}};
    for (const Case& c : cases) {
        static const std::vector<const char*>* answer;
        answer = &c.addresses;
        Vexmoor::Socket::SetResolver([](const char* host, std::vector<in_addr>* addresses) {
            if (answer->empty() || std::string(host) != "check.internal.test") return false;
            for (const char* text : *answer) {
                in_addr address{};
                ::inet_pton(AF_INET, text, &address);
                addresses->push_back(address);
            }
            return true;
        });
        EXPECT_EQ(IsComputerOnInternalNetwork(), c.internal)
            << (c.addresses.empty() ? "none" : c.addresses[0]) << " first of " << c.addresses.size();
    }
    Vexmoor::Socket::SetResolver(nullptr);
    SetInternalCheckHost("");
    EXPECT_NE(InternalCheckHost().find(".invalid"), std::string::npos);
}

}  // namespace
