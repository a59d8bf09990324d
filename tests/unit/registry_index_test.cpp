// registry.reg read through its index (registry_index.h): a program reads
// only the keys it looks at, and reads them as a whole reading would; an
// index of another registry.reg, or one that does not hold together, is
// never taken for the file's.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "conformance/registry_calls.h"
#include "regedit4_format.h"
#include "registry_files.h"
#include "registry_fixture.h"
#include "registry_index.h"
#include "registry_journal.h"
#include "registry_store.h"
#include "standin.h"

namespace {

using namespace std::string_literals;
using standin::registry::Key;

class RegistryIndexTest : public RegistryMachineTest {
protected:
    // A registry of keys Vendor0..Vendor49, each with Product0..Product49
    // of three values, written as this version writes it, with its index.
    void SetUp() override {
        RegistryMachineTest::SetUp();
        Key root;
        for (int v = 0; v < 50; ++v) {
            Key* vendor = standin::registry::AddSubkey(standin::registry::AddSubkey(&root, "SOFTWARE"),
                                                       "Vendor" + std::to_string(v));
            for (int p = 0; p < 50; ++p) {
                Key* product = standin::registry::AddSubkey(vendor, "Product" + std::to_string(p));
                standin::registry::SetValue(product, "Name", REG_BINARY, "v" + std::to_string(v * 100 + p));
                standin::registry::SetValue(product, "Count", REG_DWORD, "\1\0\0\0"s);
                standin::registry::SetValue(product, "Empty", REG_NONE, "");
            }
        }
        // A value of the root's, and a link.
        standin::registry::SetValue(&root, "At the root", REG_DWORD, "\2\0\0\0"s);
        Key* system = standin::registry::AddSubkey(&root, "SYSTEM");
        standin::registry::AddSubkey(system, "ControlSet001");
        Key* link = standin::registry::AddSubkey(system, "CurrentControlSet");
        link->link = true;
        standin::registry::SetValue(link, standin::registry::kLinkValueName, REG_LINK,
                                    standin::registry::LinkData({"SYSTEM", "ControlSet001"}));
        text_ = standin::regedit4::Write(root);
        WriteRegistryFile(text_);
        WriteIndex();
        standin::g_cache = standin::Registry();
    }

    void WriteIndex() const {
        struct stat info;
        ASSERT_EQ(stat(RegistryPath().c_str(), &info), 0);
        std::string index;
        ASSERT_TRUE(standin::BuildRegistryIndex(ReadRegistryFile(), info, standin::journal::Checksum(ReadRegistryFile()),
                                                &index));
        std::ofstream(IndexPath(), std::ios::binary | std::ios::trunc) << index;
    }

    std::string IndexPath() const { return folder_ + "/registry.index"; }

    // The value "Name" of SOFTWARE\VendorV\ProductP, through the calls.
    static std::string NameOf(int v, int p) {
        HKEY key = nullptr;
        const std::string path = "SOFTWARE\\Vendor" + std::to_string(v) + "\\Product" + std::to_string(p);
        if (Open(HKEY_LOCAL_MACHINE, path.c_str(), &key) != ERROR_SUCCESS) return "(no key)";
        std::string bytes;
        if (Get(key, "Name", &bytes) != ERROR_SUCCESS) bytes = "(no value)";
        RegCloseKey(key);
        return bytes;
    }

    std::string text_;
};

// The keys whose values were read, and those whose subkeys were.
void CountRead(const Key& key, size_t* values, size_t* subkeys) {
    if (!(key.unread & standin::registry::kUnreadValues)) ++*values;
    if (key.unread & standin::registry::kUnreadSubkeys) return;
    ++*subkeys;
    for (const Key& child : key.subkeys) CountRead(child, values, subkeys);
}

TEST_F(RegistryIndexTest, AProgramReadsOnlyTheKeysItLooksAt) {
    EXPECT_EQ(NameOf(31, 17), "v3117");
    size_t values = 0, subkeys = 0;
    CountRead(standin::g_cache.root, &values, &subkeys);
    // The key and those on its way, and the code page the ANSI calls look
    // up (SYSTEM's): of 2,555 keys.
    EXPECT_LE(values, 8u);
    EXPECT_LE(subkeys, 8u);
    EXPECT_NE(standin::g_cache.indexed, nullptr);
}

TEST_F(RegistryIndexTest, EveryKeyReadThroughTheIndexIsAsTheWholeFileHasIt) {
    EXPECT_EQ(NameOf(0, 0), "v0");
    standin::registry::ReadAll(standin::g_cache.root);
    EXPECT_EQ(standin::regedit4::Write(standin::g_cache.root), text_);
}

TEST_F(RegistryIndexTest, AnIndexOfAnotherRegistryIsNotTakenAndIsMadeAnew) {
    const std::string staleIndex = ReadFile(IndexPath());
    // registry.reg written anew by hand, one value changed, the same size.
    std::string changed = text_;
    const size_t at = changed.find("\"Name\"=hex:76,33,31,31,37");
    ASSERT_NE(at, std::string::npos);
    changed.replace(at, 25, "\"Name\"=hex:76,39,39,39,39");
    WriteRegistryFile(changed);
    EXPECT_EQ(NameOf(31, 17), "v9999");
    EXPECT_NE(ReadFile(IndexPath()), staleIndex);
    // The next program takes the index made for it.
    standin::g_cache = standin::Registry();
    EXPECT_EQ(NameOf(31, 17), "v9999");
    EXPECT_NE(standin::g_cache.indexed, nullptr);
}

TEST_F(RegistryIndexTest, AnIndexThatDoesNotHoldTogetherIsNotTaken) {
    const std::string good = ReadFile(IndexPath());
    const struct {
        const char* what;
        std::string index;
    } cases[] = {
        {"empty", ""},
        {"cut short", good.substr(0, good.size() / 2)},
        {"another magic", "X" + good.substr(1)},
        {"more bytes", good + "junk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(IndexPath(), std::ios::binary | std::ios::trunc) << c.index;
        standin::g_cache = standin::Registry();
        EXPECT_EQ(NameOf(12, 34), "v1234");
    }
}

TEST_F(RegistryIndexTest, OnlyAFileAsThisVersionWritesItIsIndexed) {
    struct stat info;
    ASSERT_EQ(stat(RegistryPath().c_str(), &info), 0);
    const std::string head = "\xef\xbb\xbfWindows Registry Editor Version 5.00\r\n\r\n";
    const std::string root = "[HKEY_LOCAL_MACHINE]\r\n\"R\"=dword:00000001\r\n\r\n";
    const std::string a = "[HKEY_LOCAL_MACHINE\\A]\r\n\r\n";
    const std::string b = "[HKEY_LOCAL_MACHINE\\A\\B]\r\n\"V\"=dword:00000002\r\n\r\n";
    const struct {
        const char* what;
        std::string text;
        bool indexed;
    } cases[] = {
        {"as written", head + root + a + b, true},
        {"a link", head + a + "[HKEY_LOCAL_MACHINE\\A\\L]\r\n; link\r\n\r\n", true},
        {"REGEDIT4", "REGEDIT4\r\n\r\n" + a + b, false},
        {"no key above", head + b, false},
        {"a key twice", head + a + a, false},
        {"names alike but for case", head + a + "[HKEY_LOCAL_MACHINE\\a]\r\n\r\n", false},
        {"names alike but for the case of their letters beyond ASCII",
         head + "[HKEY_LOCAL_MACHINE\\\xc3\x89]\r\n\r\n[HKEY_LOCAL_MACHINE\\\xc3\xa9]\r\n\r\n", false},
        {"names out of order", head + "[HKEY_LOCAL_MACHINE\\B]\r\n\r\n" + a, false},
        {"the root's values after a key", head + a + root, false},
        {"a value before any key", head + "\"V\"=dword:00000001\r\n" + a, false},
        {"a line without its CR", head + "[HKEY_LOCAL_MACHINE\\A]\n", false},
        {"another root", head + "[HKEY_CURRENT_USER\\A]\r\n\r\n", false},
    };
    for (const auto& c : cases) {
        std::string index;
        EXPECT_EQ(standin::BuildRegistryIndex(c.text, info, 0, &index), c.indexed) << c.what;
    }
}

// The index a writer makes from where it put each section is the one a
// reader makes from the text.
TEST_F(RegistryIndexTest, TheWritersIndexIsTheIndexOfItsText) {
    Key root;
    std::string error;
    ASSERT_TRUE(standin::ReadMachineRegistry(folder_, &root, &error)) << error;
    std::vector<standin::regedit4::SectionPlace> places;
    const std::string text = standin::regedit4::Write(root, &places);
    ASSERT_EQ(text, text_);
    struct stat info;
    ASSERT_EQ(stat(RegistryPath().c_str(), &info), 0);
    std::string fromText, fromPlaces;
    ASSERT_TRUE(standin::BuildRegistryIndex(text, info, 7, &fromText));
    ASSERT_TRUE(standin::BuildRegistryIndex(places, text.size(), info, 7, &fromPlaces));
    EXPECT_EQ(fromPlaces, fromText);
}

// Changes in the journal and a registry.reg written anew keep the index with
// the file it indexes.
TEST_F(RegistryIndexTest, TheIndexFollowsEveryRewriteOfTheFile) {
    HKEY key = nullptr;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor7\\Product8", &key), ERROR_SUCCESS);
    // Enough changes that the journal passes its share and registry.reg is written anew.
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ(Set(key, ("New" + std::to_string(i)).c_str(), REG_BINARY, std::string(100, 'x')), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_GT(standin::g_cache.counters.rewrites, 0u);
    standin::g_cache = standin::Registry();
    EXPECT_EQ(NameOf(7, 8), "v708");
    EXPECT_NE(standin::g_cache.indexed, nullptr) << "the index of the new registry.reg";
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor7\\Product8", &key), ERROR_SUCCESS);
    std::string bytes;
    EXPECT_EQ(Get(key, "New399", &bytes), ERROR_SUCCESS);
    RegCloseKey(key);
}

using RegistryIndexDeathTest = RegistryIndexTest;

// An index of this file in every way but its entries (a bit gone wrong) is
// found out when a key is read, and said; nothing is taken from it.
TEST_F(RegistryIndexDeathTest, AnIndexThatLiesIsSaidWithWhatToDo) {
    std::string index = ReadFile(IndexPath());
    // The entry of SOFTWARE\Vendor0\Product0, the fourth (the root, SOFTWARE,
    // Vendor0 before it): the start of its section.
    const size_t header = 80, entry = 40;
    ASSERT_GT(index.size(), header + 4 * entry);
    index[header + 3 * entry] = static_cast<char>(index[header + 3 * entry] + 3);
    std::ofstream(IndexPath(), std::ios::binary | std::ios::trunc) << index;
    EXPECT_EXIT(NameOf(0, 0), ::testing::ExitedWithCode(3), "registry.index, and the next program makes it anew");
}

}  // namespace
