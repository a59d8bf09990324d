// Programs killed at random moments while they change a large registry: in
// an append to the journal, in a rewrite of registry.reg and its index (as
// the journal outgrows its share, or as a recorded run ends), anywhere. Every change a
// program was told was made is there for the next program, and the
// registry reads whole; a change cut short is simply not there.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "change_record.h"
#include "conformance/registry_calls.h"
#include "registry_files.h"
#include "registry_fixture.h"
#include "registry_store.h"
#include "standin.h"

namespace {

// A registry of about 100 KB: its changes go to the journal, and every
// sixty or so the journal passes its share and registry.reg is written anew.
class RegistryKillTest : public RegistryMachineTest {
protected:
    void SetUp() override {
        RegistryMachineTest::SetUp();
        std::string text = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Large]\r\n";
        for (int i = 0; i < 2000; ++i)
            text += "\"Value " + std::to_string(i) + "\"=\"" + std::string(40, 'x') + "\"\r\n";
        text += "\r\n";
        WriteRegistryFile(text);
    }
};

std::string Data(int number) { return "change " + std::to_string(number) + std::string(180, '.'); }

// In a program of its own: changes from `first` on, each told on `told`
// once the call has returned, until it is killed.
[[noreturn]] void Change(int first, int told, bool recorded) {
    standin::g_cache = standin::Registry();
    std::mt19937 random(static_cast<unsigned>(first));
    for (int number = first;; ++number) {
        HKEY key = nullptr;
        const std::string name = "Kill\\Key " + std::to_string(number % 7);
        if (Create(HKEY_LOCAL_MACHINE, name.c_str(), &key) != ERROR_SUCCESS) _exit(2);
        const std::string value = "v" + std::to_string(number);
        if (Set(key, value.c_str(), REG_BINARY, Data(number)) != ERROR_SUCCESS) _exit(2);
        RegCloseKey(key);
        if (standin::WriteAll(told, reinterpret_cast<const char*>(&number), sizeof number) == false) _exit(2);
        // Now and then a recorded run ends, and a small share of journal goes in.
        if (recorded && random() % 40 == 0) {
            standin::record::End();
            bool began = false;
            std::string error;
            standin::record::Begin(false, &began, &error);
        }
    }
}

TEST_F(RegistryKillTest, ProgramsKilledAtRandomMomentsLoseNoChangeTheyWereToldOf) {
    std::mt19937 random(20250131);
    int done = -1;  // the last change a program was told of
    int rewrites = 0, indexed = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool recorded = round % 2 == 1;
        bool began = false;
        std::string error;
        if (recorded) {
            ASSERT_TRUE(standin::record::Begin(false, &began, &error)) << error;
        }
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0) << std::strerror(errno);
        if (pid == 0) {
            close(ends[0]);
            Change(done + 1, ends[1], recorded);
        }
        close(ends[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the program ended by itself with status " << status;
        std::string told;
        standin::ReadAll(ends[0], &told);
        close(ends[0]);
        for (size_t at = 0; at + sizeof(int) <= told.size(); at += sizeof(int)) std::memcpy(&done, &told[at], sizeof(int));
        if (recorded) standin::record::End();

        // The next program: every change told of is there.
        standin::registry::Key root;
        ASSERT_TRUE(standin::ReadMachineRegistry(folder_, &root, &error)) << error;
        for (int number = 0; number <= done; ++number) {
            const standin::registry::Key* key =
                standin::registry::FindPath(&root, {"Kill", "Key " + std::to_string(number % 7)});
            const standin::registry::Value* value =
                key ? standin::registry::FindValue(key, "v" + std::to_string(number)) : nullptr;
            ASSERT_TRUE(value && value->data == Data(number)) << "change " << number << " is lost";
        }
        standin::g_cache = standin::Registry();
        HKEY key = nullptr;
        ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, "Large", &key), ERROR_SUCCESS);
        std::string bytes;
        EXPECT_EQ(Get(key, "Value 1999", &bytes), ERROR_SUCCESS);
        RegCloseKey(key);
        rewrites = static_cast<int>(standin::g_cache.counters.rewrites);
        if (standin::g_cache.indexed) ++indexed;
    }
    // The kills fell in appends and in rewrites alike, and the programs read
    // registry.reg through its index (but where a kill left it behind).
    EXPECT_GT(done, 200);
    EXPECT_GT(rewrites, 3);
    EXPECT_GT(indexed, 20);
}

}  // namespace
