// The program when a call it relies on fails: the stand-in's failure switches,
// on whole runs of the native program.
#include "native_targets.h"
#include "player.h"
#include "standin.h"
#include "unit/named_play_options.h"
#include "unit/test_files.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Steps shared by the scenarios that reach the install page. A test appends its own steps, which
// therefore begin with IDD_INSTALL already showing.
const char kToInstallPage[] = R"(
run
page IDD_WELCOME
click IDC_NEXT
page IDD_PORT
click IDC_NEXT
page IDD_RIGHT_BUTTON
click IDC_NEXT
page IDD_SUMMARY
click IDC_NEXT
page IDD_INSTALL
)";

// Plays the scenario text on a fresh machine with the named calls failing:
// success, or what went wrong, with the failing step and the program's log.
[[nodiscard]] ::testing::AssertionResult PlayWithFailing(const char* calls, const std::string& scenario) {
    // Parsed before anything is created, so a mistake in the scenario returns with no folder to
    // remove.
    std::vector<Step> steps;
    std::string error;
    if (!ParseScenario(scenario, &steps, &error)) return ::testing::AssertionFailure() << "the scenario: " << error;
    const std::string folder = MakeTemporaryFolder("stand_in_failures_test").string();
    const std::string machineFolder = folder + "/machine";
    if (!standin::CreateFreshMachine(machineFolder, PROJECT_SOURCE_DIR "/resources/diskette", &error)) {
        fs::remove_all(folder);
        return ::testing::AssertionFailure() << "cannot make a machine: " << error;
    }
    // Set only after the machine is made, so the failures are meant for the run alone, and before
    // the program object exists.
    setenv("STANDIN_FAIL", calls, 1);
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    {
        // The block ends the lives of program and machine, in that order, before the variable is
        // unset and the folder they use is deleted.
        auto machine = MakeNativeMachine(machineFolder);
        auto program = MakeNativeProgram(SETUP_PROGRAM, machineFolder, folder + "/program.log", 5000);
        const PlayResult played = PlayScenario(steps, program.get(), machine.get(), NamedPlayOptions());
        // The log is copied into the result here, while the program object and its folder still
        // exist.
        if (!played.passed)
            result = ::testing::AssertionFailure() << "with " << calls << " failing, line " << played.where << ": "
                                                   << played.step << "\nsaw: " << played.reason << "\n"
                                                   << program->Log();
    }
    // The environment belongs to the whole test process; left set, the variable would reach the
    // next test's run.
    unsetenv("STANDIN_FAIL");
    fs::remove_all(folder);
    return result;
}

// The first step asks for the enabled button without the "wait" used in the next test: with no
// timer, the work must be finished by the time the page is seen.
TEST(StandInFailures, WithoutATimerTheWorkRunsOnceAndRebootCanBePressed) {
    EXPECT_TRUE(PlayWithFailing("SetTimer", std::string(kToInstallPage) + R"(
enabled IDC_REBOOT
visible IDC_INSTALL_STATUS
text IDC_INSTALL_STATUS "Installation Driver OK !!"
expect-file %WINDIR%\SYSTEM32\DRIVERS\ZELVOK.SYS same-as %DISK%\ZELVOK.SYS
expect-file %PROGRAMS%\QUORVANE\SETPAD.EXE same-as %DISK%\SETPAD.EXE
click IDC_REBOOT
exit 0
restart
)"));
}

// Exit code 0 together with no-restart is the point: the refused request leaves no record, yet the
// program ends as usual.
TEST(StandInFailures, AFailedRestartRequestStillClosesThePageAndEndsTheProgram) {
    EXPECT_TRUE(PlayWithFailing("ExitWindowsEx", std::string(kToInstallPage) + R"(
wait enabled IDC_REBOOT
click IDC_REBOOT
exit 0
no-restart
)"));
}

// No page step follows run, since none can appear. The missing service key shows that the
// installation was not started without its pages.
TEST(StandInFailures, APageThatCannotBeCreatedEndsTheProgramWithNoInstallation) {
    EXPECT_TRUE(PlayWithFailing("DialogBoxParamA", R"(
run
exit 0
no-restart
expect-no-key HKLM\SYSTEM\CurrentControlSet\Services\zelvok
)"));
}

// The exit code is 0 here too, so a caller can't tell this failure from a normal end by the code.
TEST(StandInFailures, AFailedClassRegistrationEndsTheProgramAtOnce) {
    EXPECT_TRUE(PlayWithFailing("RegisterClassExA", R"(
run
exit 0
no-restart
)"));
}

// Every managed value of an installation too large to record: the save
// writes none of them, and writes them only once the driver is in place.
// Those writes failing are said as the settings not saved.
TEST(StandInFailures, ValuesKeptOutThatCannotBeWrittenAreSaid) {
    std::string tooLarge;
    for (int i = 0; i < 600; ++i) tooLarge += i ? ",6b" : "6b";
    std::string scenario;
    for (const char* name : {"LupX", "LupY", "RupX", "RupY", "RdnX", "RdnY", "LdnX", "LdnY",
                             "OverrideHardwareBitstring", "Mode", "RightButton"})
        scenario += std::string("reg-set HKLM\\SYSTEM\\CurrentControlSet\\Services\\zelvok\\Parameters ") + name +
                    " hex(3) " + tooLarge + "\n";
    EXPECT_TRUE(PlayWithFailing("RegSetValueExA", scenario + kToInstallPage + R"(
wait enabled IDC_REBOOT
text IDC_INSTALL_STATUS "Parameters not saved"
click IDC_REBOOT
exit 0
)"));
}

// The checks before the first page end the program only where the user is
// refused: another failure leaves the setup to its pages, which meet it.
TEST(StandInFailures, TheStartChecksEndTheProgramOnlyWhereTheUserIsRefused) {
    const std::string refusedRights = R"(
run
page 0
shows "Installing the Quorvane touchscreen driver needs the rights of an administrator, which this account does not have.\n\nNothing was changed on this computer. Log on as an administrator and start Setup again."
click IDOK
exit 0
expect-no-key HKLM\SYSTEM\CurrentControlSet\Services\zelvok
)";
    const std::string endsAtOnce = R"(
run
exit 0
expect-no-key HKLM\SYSTEM\CurrentControlSet\Services\zelvok
)";
    const std::string runs = R"(
run
page IDD_WELCOME
click IDC_CANCEL
exit 0
)";
    struct Case {
        const char* failing;
        std::string before;
        const std::string& then;
    } cases[] = {
        // The drivers' folder refuses the user a new file.
        {"CreateFileA", "", refusedRights},
        // The one-copy mutex's name is held by a copy another account runs.
        {"CreateMutexA", "", endsAtOnce},
        // No Windows directory to ask about: the install page would say so.
        {"GetWindowsDirectoryA", "", runs},
        // No key of services to ask about: the service's key is made with it.
        {"", "reg-delete HKLM\\SYSTEM\\CurrentControlSet\\Services\n", runs},
    };
    for (const Case& c : cases) EXPECT_TRUE(PlayWithFailing(c.failing, c.before + c.then)) << c.before;
}

}  // namespace
