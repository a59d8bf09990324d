// The machine's folder against what is planted in it or changed under it:
// links, FIFOs, folders where files belong, a lock file that cannot be
// written, folders that hold no machine, and a folder swapped for a link
// while files are copied. The verdict is always the same: nothing outside the
// machine is read or written, and nothing of the user's is removed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "native_targets.h"
#include "standin.h"
#include "unit/test_files.h"

namespace fs = std::filesystem;

namespace {

// Every entry below a folder, links as links, files with their bytes.
std::map<std::string, std::string> Contents(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    std::error_code code;
    for (fs::recursive_directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
        const std::string name = it->path().lexically_relative(folder).string();
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status))
            entries[name] = "link to " + fs::read_symlink(it->path()).string();
        else if (fs::is_directory(status))
            entries[name] = "folder";
        else
            entries[name] = ReadFile(it->path());
    }
    return entries;
}

class MachineFolderTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        standin::UseComponentWalkForTesting(GetParam());
        work_ = MakeTemporaryFolder("machine_folder_test");
        machine_ = work_ / "machine";
        outside_ = work_ / "outside";
        fs::create_directories(outside_ / "folder");
        WriteFile(outside_ / "secret", "host data");
        std::string error;
        ASSERT_TRUE(standin::CreateFreshMachine(machine_.string(), PROJECT_SOURCE_DIR "/resources/diskette", &error))
            << error;
        standin::SetMachineRoot(machine_.string());
        standin::SetCurrentDirectory("A:\\");
        outsideBefore_ = Contents(outside_);
    }
    void TearDown() override {
        standin::UseComponentWalkForTesting(false);
        std::error_code ignored;
        fs::permissions(work_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(work_, ignored);
    }

    // The verdict of every test here.
    void ExpectOutsideUntouched() { EXPECT_EQ(Contents(outside_), outsideBefore_); }

    LSTATUS WriteValue(const char* name) {
        HKEY key = nullptr;
        LSTATUS status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", 0, nullptr, 0, KEY_ALL_ACCESS,
                                         nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS) return status;
        const DWORD data = 7;
        status = RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
        RegCloseKey(key);
        return status;
    }

    fs::path work_, machine_, outside_;
    std::map<std::string, std::string> outsideBefore_;
};

struct PlantedLink {
    const char* at;      // relative to the machine's folder
    const char* target;  // relative to the outside folder
};

TEST_P(MachineFolderTest, LinksAtTheMachinesOwnFilesAreNeverFollowed) {
    const PlantedLink cases[] = {
        {"registry.lock", "secret"},
        {"registry.lock", "made-by-lock"},  // dangling: must not be created
        {"restart", "secret"},
        {"restart", "made-by-restart"},
        {"registry.reg.tmp", "secret"},  // the fixed temporary name of earlier versions
    };
    for (const PlantedLink& c : cases) {
        SCOPED_TRACE(c.at);
        const fs::path link = machine_ / c.at;
        fs::remove(link);
        fs::create_symlink(outside_ / c.target, link);
        WriteValue("Planted");
        ExitWindowsEx(EWX_LOGOFF, 0);
        standin::RestartRequestCount();
        ExpectOutsideUntouched();
        EXPECT_TRUE(fs::is_symlink(link));
        fs::remove(link);
    }
    // Without the links the machine works again.
    fs::remove(machine_ / "restart");
    EXPECT_EQ(WriteValue("After"), ERROR_SUCCESS);
    EXPECT_TRUE(ExitWindowsEx(EWX_LOGOFF, 0));
    EXPECT_EQ(standin::RestartRequestCount(), 1);
}

TEST_P(MachineFolderTest, HardLinksAtTheMachinesFilesReachNothingOutside) {
    struct Case {
        const char* at;  // relative to the machine's folder, a second name of outside/linked
        int exitCode;    // of a program that writes a value, restarts and copies the driver
    };
    const Case cases[] = {
        {"registry.reg", 3},  // unreadable: the program stops, as for a symbolic link
        {"registry.journal", 3},
        {"registry.lock", 0},  // the calls fail and say why
        {"restart", 0},
        {"drives/A/ZELVOK.SYS", 0},  // the copy's source
    };
    // Each a registry file of its own, so that reading it would take it in.
    const std::string linked = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\OUTSIDE]\r\n\"v\"=dword:00000001\r\n\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        const fs::path planted = machine_ / c.at;
        const fs::path aside = work_ / "aside";
        if (fs::exists(planted)) fs::rename(planted, aside);
        WriteFile(outside_ / "linked", linked);
        fs::create_hard_link(outside_ / "linked", planted);
        outsideBefore_ = Contents(outside_);
        EXPECT_EXIT(
            {
                WriteValue("Planted");
                ExitWindowsEx(EWX_LOGOFF, 0);
                standin::RestartRequestCount();
                CopyFileA("A:\\ZELVOK.SYS", "C:\\WINNT\\SYSTEM32\\DRIVERS\\ZELVOK.SYS", FALSE);
                std::exit(0);
            },
            ::testing::ExitedWithCode(c.exitCode), std::string(c.at) + ": it has 2 hard links");
        ExpectOutsideUntouched();
        // Nothing of the outside file came in.
        const fs::path copy = machine_ / "drives/C/WINNT/SYSTEM32/DRIVERS/ZELVOK.SYS";
        EXPECT_TRUE(!fs::exists(copy) || ReadFile(copy) != linked);
        fs::remove(copy);
        fs::remove(planted);
        if (fs::exists(aside)) fs::rename(aside, planted);
        EXPECT_EQ(ReadFile(machine_ / "registry.reg").find("OUTSIDE"), std::string::npos);
    }
    // With one name each the machine works again.
    EXPECT_EQ(WriteValue("After"), ERROR_SUCCESS);
    EXPECT_TRUE(ExitWindowsEx(EWX_LOGOFF, 0));
    EXPECT_TRUE(CopyFileA("A:\\ZELVOK.SYS", "C:\\WINNT\\SYSTEM32\\DRIVERS\\ZELVOK.SYS", FALSE)) << GetLastError();
}

TEST_P(MachineFolderTest, ARegistryFileThatIsALinkFifoOrFolderStopsTheProgramWithoutHanging) {
    struct Case {
        const char* what;
        void (*plant)(const fs::path& file, const fs::path& outside);
        const char* said;
    };
    const Case cases[] = {
        {"link", [](const fs::path& f, const fs::path& o) { fs::create_symlink(o / "secret", f); },
         "symbolic link"},
        {"fifo", [](const fs::path& f, const fs::path&) { mkfifo(f.c_str(), 0644); }, "FIFO"},
        {"folder", [](const fs::path& f, const fs::path&) { fs::create_directory(f); }, "folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(machine_ / "registry.reg");
        c.plant(machine_ / "registry.reg", outside_);
        // A hang would end in SIGALRM, not in the stand-in's exit code 3.
        EXPECT_EXIT(
            {
                alarm(10);
                WriteValue("Any");
            },
            ::testing::ExitedWithCode(3), std::string("registry.reg: it is.*") + c.said);
        ExpectOutsideUntouched();
    }
}

TEST_P(MachineFolderTest, ALockFileThatIsAFifoOrFolderFailsTheCallsAndSaysWhy) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "fifo" : "folder");
        fs::remove_all(machine_ / "registry.lock");
        if (fifo)
            ASSERT_EQ(mkfifo((machine_ / "registry.lock").c_str(), 0644), 0);
        else
            fs::create_directory(machine_ / "registry.lock");
        EXPECT_EXIT(
            {
                alarm(10);
                std::exit(WriteValue("Any") == ERROR_CANTWRITE ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), std::string("registry.lock: it is ") + (fifo ? "a FIFO" : "a folder"));
    }
}

TEST_P(MachineFolderTest, ALockFileOfAnotherUserStillLetsTheRegistryBeWrittenAndAReadOnlyFolderIsSaid) {
    // As root the permissions would not hold: the calls run as "nobody".
    constexpr uid_t kNobody = 65534;
    fs::permissions(work_, fs::perms::all, fs::perm_options::add);
    WriteFile(machine_ / "registry.lock", "");
    fs::permissions(machine_ / "registry.lock", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
    auto asAnotherUser = [&](bool folderWritable) {
        const bool root = geteuid() == 0;
        const fs::perms readOnly = root ? fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec
                                        : fs::perms::owner_read | fs::perms::owner_exec;
        fs::permissions(machine_, folderWritable ? fs::perms::all : readOnly, fs::perm_options::replace);
        if (root && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) std::exit(2);
        const LSTATUS first = WriteValue("One");
        const LSTATUS second = WriteValue("Two");
        std::exit(first == second ? static_cast<int>(first == ERROR_SUCCESS ? 0 : 10) : 1);
    };
    EXPECT_EXIT(asAnotherUser(true), ::testing::ExitedWithCode(0), "^$");
    // The failure is said once, with the file and the reason.
    EXPECT_EXIT(asAnotherUser(false), ::testing::ExitedWithCode(10),
                "^setup stand-in: cannot write [^\n]*registry.reg: cannot make a new file in [^\n]*Permission denied\n$");
    ExpectOutsideUntouched();
}

TEST_P(MachineFolderTest, LinksUnderTheDrivesAreRefusedWhereverTheyStand) {
    const PlantedLink cases[] = {
        {"drives", "folder"},
        {"drives/C", "folder"},
        {"drives/C/WINNT/SYSTEM32", "folder"},         // mid-path
        {"drives/C/WINNT/SYSTEM32/DRIVERS", "folder"},  // the folder the driver goes to
        {"drives/C/WINNT/SYSTEM32/DRIVERS/ZELVOK.SYS", "secret"},
        {"drives/A/ZELVOK.SYS", "secret"},  // the copy's source
    };
    for (const PlantedLink& c : cases) {
        SCOPED_TRACE(c.at);
        const fs::path link = machine_ / c.at;
        const fs::path aside = work_ / "aside";
        if (fs::exists(fs::symlink_status(link))) fs::rename(link, aside);
        fs::create_symlink(outside_ / c.target, link);

        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(CopyFileA("A:\\ZELVOK.SYS", "C:\\WINNT\\SYSTEM32\\DRIVERS\\ZELVOK.SYS", FALSE));
        EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        CreateDirectoryA("C:\\WINNT\\SYSTEM32\\DRIVERS\\NEW", nullptr);
        DeleteFileA("C:\\WINNT\\SYSTEM32\\DRIVERS\\ZELVOK.SYS");
        DeleteFileA("C:\\WINNT\\SYSTEM32\\DRIVERS\\secret");
        ExpectOutsideUntouched();

        fs::remove(link);
        if (fs::exists(fs::symlink_status(aside))) fs::rename(aside, link);
    }
    EXPECT_TRUE(CopyFileA("A:\\ZELVOK.SYS", "C:\\WINNT\\SYSTEM32\\DRIVERS\\ZELVOK.SYS", FALSE)) << GetLastError();
}

TEST_P(MachineFolderTest, AFifoOnTheDrivesIsNeverOpenedForACopy) {
    const fs::path fifo = machine_ / "drives/A/PIPE.SYS";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_EXIT(
        {
            alarm(10);
            const BOOL copied = CopyFileA("A:\\PIPE.SYS", "C:\\PIPE.SYS", FALSE);
            std::exit(!copied && GetLastError() == ERROR_ACCESS_DENIED ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(fs::exists(machine_ / "drives/C/PIPE.SYS"));
}

TEST_P(MachineFolderTest, AFolderSwappedForALinkDuringCopiesNeverLeadsOutside) {
    // Another process swaps DRIVERS for a link to the outside folder and
    // back, as fast as it can, while the driver is copied into it, a folder
    // made and the copy deleted. Bounded by time, not by luck.
    const fs::path drivers = machine_ / "drives/C/WINNT/SYSTEM32/DRIVERS";
    const fs::path aside = machine_ / "drives/C/WINNT/SYSTEM32/DRIVERS.real";
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        std::error_code ignored;
        while (!stop) {
            fs::rename(drivers, aside, ignored);
            fs::create_directory_symlink(outside_ / "folder", drivers, ignored);
            fs::remove(drivers, ignored);
            fs::rename(aside, drivers, ignored);
            ++swaps;
        }
    });
    int rounds = 0, copied = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < deadline) {
        copied += CopyFileA("A:\\ZELVOK.SYS", "C:\\WINNT\\SYSTEM32\\DRIVERS\\ZELVOK.SYS", FALSE) ? 1 : 0;
        CreateDirectoryA("C:\\WINNT\\SYSTEM32\\DRIVERS\\NEW", nullptr);
        DeleteFileA("C:\\WINNT\\SYSTEM32\\DRIVERS\\ZELVOK.SYS");
        ++rounds;
    }
    stop = true;
    swapper.join();
    EXPECT_GT(swaps.load(), 100);
    EXPECT_GT(rounds, 100);
    ExpectOutsideUntouched();
    std::printf("    %d rounds, %d swaps, %d copies made\n", rounds, swaps.load(), copied);
}

// The stand-in's temporary files live in the machine's folder, outside its
// drives: a killed run's go on the next, and no file of the drives, of any
// name, is taken for one.
TEST_P(MachineFolderTest, TemporaryFilesOfAKilledRunAreRemovedAndNothingElse) {
    const fs::path drivers = machine_ / "drives/C/WINNT/SYSTEM32/DRIVERS";
    const fs::path stale[] = {
        machine_ / "temporaries/copy~k2l4m9xq0z",
        machine_ / "registry.reg.~x1y2z3w4v5",
        machine_ / "registry.reg.tmp",
    };
    // A user's files, some of the names earlier versions gave their temporaries.
    const fs::path kept[] = {
        drivers / "~cpyNOTES.TXT", drivers / "~cpy", drivers / "~cpy2024report", drivers / "~cpy1draft1",
        drivers / "~cpy:k2l4m9xq0z", machine_ / "drives/A/ZELVOK.SYS", machine_ / "registry.reg",
    };
    fs::create_directory(machine_ / "temporaries");
    for (const fs::path& file : stale) WriteFile(file, "partial");
    for (const fs::path& file : kept)
        if (!fs::exists(file)) WriteFile(file, "mine");
    // A link among the temporaries goes itself; what it names is never touched.
    fs::create_symlink(outside_ / "secret", machine_ / "temporaries/copy~linklinkli");
    outsideBefore_ = Contents(outside_);

    const std::vector<std::string> removed = standin::RemoveStaleTemporaries();
    EXPECT_EQ(removed.size(), std::size(stale) + 1);
    for (const fs::path& file : stale) EXPECT_FALSE(fs::exists(file)) << file;
    for (const fs::path& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_FALSE(fs::is_symlink(machine_ / "temporaries/copy~linklinkli"));
    ExpectOutsideUntouched();

    // A copy makes its temporary there, and leaves none.
    standin::SetMachineRoot(machine_.string());
    ASSERT_TRUE(CopyFileA("A:\\ZELVOK.SYS", "C:\\WINNT\\SYSTEM32\\DRIVERS\\~cpy9draft9", FALSE));
    EXPECT_TRUE(fs::is_empty(machine_ / "temporaries"));
    EXPECT_EQ(ReadFile(drivers / "~cpy9draft9"), ReadFile(machine_ / "drives/A/ZELVOK.SYS"));
}

INSTANTIATE_TEST_SUITE_P(Openat2AndComponentWalk, MachineFolderTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("ComponentWalk") : std::string("Openat2");
                         });

// ---------------------------------------------------------------- the folder

class MachineMarkTest : public ::testing::Test {
protected:
    void SetUp() override { work_ = MakeTemporaryFolder("machine_mark_test"); }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(work_, ignored);
    }
    fs::path MakeMachine(const std::string& name) {
        std::string error;
        EXPECT_TRUE(standin::CreateFreshMachine((work_ / name).string(), PROJECT_SOURCE_DIR "/resources/diskette", &error))
            << error;
        return work_ / name;
    }
    fs::path work_;
};

TEST_F(MachineMarkTest, OnlyAFolderWithTheMarkIsAMachine) {
    const fs::path machine = MakeMachine("machine");
    // The folder of the first report: a registry.reg that is no machine's,
    // empty drives and the user's file.
    const fs::path lookalike = work_ / "lookalike";
    fs::create_directories(lookalike / "drives");
    WriteFile(lookalike / "registry.reg", "hi\n");
    WriteFile(lookalike / "important.txt", "mine");
    const fs::path home = work_ / "home";
    fs::create_directories(home / "Documents");
    WriteFile(home / ".profile", "mine");
    const fs::path file = work_ / "file";
    WriteFile(file, "mine");
    const fs::path forged = work_ / "forged";
    fs::create_directories(forged);
    WriteFile(forged / standin::kMachineMarkName, "something else");
    fs::create_directory(work_ / "empty");
    fs::create_symlink(work_ / "nowhere", work_ / "dangling");

    struct Case {
        fs::path folder;
        standin::FolderState state;
    };
    const Case cases[] = {
        {machine, standin::FolderState::Machine},       {work_ / "missing", standin::FolderState::Missing},
        {work_ / "empty", standin::FolderState::Empty}, {lookalike, standin::FolderState::Other},
        {home, standin::FolderState::Other},            {file, standin::FolderState::Other},
        {forged, standin::FolderState::Other},          {work_ / "dangling", standin::FolderState::Other},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(standin::ExamineFolder(c.folder.string(), &why), c.state) << c.folder;
        if (c.state == standin::FolderState::Other) {
            EXPECT_NE(why.find(c.folder.string()), std::string::npos) << why;
        }
    }
    EXPECT_EQ(ReadFile(lookalike / "important.txt"), "mine");
    EXPECT_FALSE(fs::exists(lookalike / standin::kMachineMarkName));
}

TEST_F(MachineMarkTest, AMachineMadeBeforeTheMarkIsSeenWithoutAChangeAndAdoptedWhenItHoldsNothingElse) {
    const fs::path old = MakeMachine("old");
    fs::remove(old / standin::kMachineMarkName);
    // Such a machine's registry.reg is REGEDIT4 text.
    WriteFile(old / "registry.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n\r\n");
    WriteFile(old / "restart", "reboot flags=0x2\n");
    const auto oldBefore = Contents(old);
    std::string why;
    EXPECT_EQ(standin::ExamineFolder(old.string(), &why), standin::FolderState::UnmarkedMachine) << why;
    EXPECT_EQ(Contents(old), oldBefore);
    EXPECT_TRUE(standin::AdoptMachineFolder(old.string(), &why)) << why;
    EXPECT_EQ(ReadFile(old / standin::kMachineMarkName), standin::kMachineMarkText);
    EXPECT_EQ(standin::ExamineFolder(old.string(), &why), standin::FolderState::Machine) << why;

    const fs::path withMore = MakeMachine("with-more");
    fs::remove(withMore / standin::kMachineMarkName);
    WriteFile(withMore / "notes.txt", "mine");
    EXPECT_EQ(standin::ExamineFolder(withMore.string(), &why), standin::FolderState::Other);
    EXPECT_FALSE(standin::AdoptMachineFolder(withMore.string(), &why));
    EXPECT_NE(why.find(withMore.string() + " is not a simulated machine"), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(withMore / standin::kMachineMarkName));
}

TEST_F(MachineMarkTest, EmptyingRemovesOnlyAMachineAndNeverFollowsItsLinks) {
    const fs::path outside = work_ / "outside";
    fs::create_directories(outside);
    WriteFile(outside / "secret", "host data");

    const fs::path machine = MakeMachine("machine");
    fs::create_directory_symlink(outside, machine / "drives/C/LINK");
    WriteFile(machine / "registry.reg.~abcdefghij", "partial");
    std::string error;
    ASSERT_TRUE(standin::EmptyMachineFolder(machine.string(), &error)) << error;
    EXPECT_TRUE(fs::is_empty(machine));
    EXPECT_EQ(ReadFile(outside / "secret"), "host data");

    // A machine with a file of the user's beside it: nothing is removed.
    const fs::path shared = MakeMachine("shared");
    WriteFile(shared / "important.txt", "mine");
    EXPECT_FALSE(standin::EmptyMachineFolder(shared.string(), &error));
    EXPECT_NE(error.find("important.txt"), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(shared / "drives/A/ZELVOK.SYS"));
    EXPECT_TRUE(fs::exists(shared / standin::kMachineMarkName));

    // A folder that holds no machine: nothing is removed.
    const fs::path lookalike = work_ / "lookalike";
    fs::create_directories(lookalike / "drives");
    WriteFile(lookalike / "registry.reg", "hi\n");
    WriteFile(lookalike / "important.txt", "mine");
    EXPECT_FALSE(standin::EmptyMachineFolder(lookalike.string(), &error));
    EXPECT_EQ(ReadFile(lookalike / "important.txt"), "mine");
    EXPECT_EQ(ReadFile(lookalike / "registry.reg"), "hi\n");
}

TEST_F(MachineMarkTest, TheProgramRefusesAFolderThatIsNoMachineAndASecondRunOnOne) {
    const fs::path lookalike = work_ / "lookalike";
    fs::create_directories(lookalike / "drives");
    WriteFile(lookalike / "registry.reg", "hi\n");
    const auto lookalikeBefore = Contents(lookalike);
    auto refused = MakeNativeProgram(SETUP_PROGRAM, lookalike.string(), (work_ / "refused.log").string(), 5000);
    std::string error;
    int exitCode = -1;
    ASSERT_TRUE(refused->Start(&error)) << error;
    ASSERT_TRUE(refused->WaitExit(5000, &exitCode));
    EXPECT_EQ(exitCode, 2);
    EXPECT_NE(refused->Log().find(lookalike.string() + " is not a simulated machine"), std::string::npos)
        << refused->Log();
    EXPECT_EQ(Contents(lookalike), lookalikeBefore);

    const fs::path machine = MakeMachine("machine");
    auto first = MakeNativeProgram(SETUP_PROGRAM, machine.string(), (work_ / "first.log").string(), 5000);
    ASSERT_TRUE(first->Start(&error)) << error;
    PageState state;
    ASSERT_TRUE(first->ReadState(&state, &error)) << error;  // running, and holding the machine
    auto second = MakeNativeProgram(SETUP_PROGRAM, machine.string(), (work_ / "second.log").string(), 5000);
    ASSERT_TRUE(second->Start(&error)) << error;
    ASSERT_TRUE(second->WaitExit(5000, &exitCode));
    EXPECT_EQ(exitCode, 2);
    EXPECT_NE(second->Log().find("is in use by another run"), std::string::npos) << second->Log();
    EXPECT_TRUE(first->Running());
    first->Kill();

    // Once the first has ended, the machine is free again.
    auto third = MakeNativeProgram(SETUP_PROGRAM, machine.string(), (work_ / "third.log").string(), 5000);
    ASSERT_TRUE(third->Start(&error)) << error;
    EXPECT_TRUE(third->ReadState(&state, &error)) << error << third->Log();
    third->Kill();
}

}  // namespace
