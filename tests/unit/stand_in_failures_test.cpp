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

// Plays the scenario text on a fresh machine with the named calls failing.
PlayResult PlayWithFailing(const char* calls, const std::string& scenario) {
    std::vector<Step> steps;
    std::string error;
    EXPECT_TRUE(ParseScenario(scenario, &steps, &error)) << error;
    const std::string folder = MakeTemporaryFolder("stand_in_failures_test").string();
    const std::string machineFolder = folder + "/machine";
    EXPECT_TRUE(standin::CreateFreshMachine(machineFolder, PROJECT_SOURCE_DIR "/resources/diskette", &error))
        << error;
    setenv("STANDIN_FAIL", calls, 1);
    PlayResult result;
    {
        auto machine = MakeNativeMachine(machineFolder);
        auto program = MakeNativeProgram(SETUP_PROGRAM, machineFolder, folder + "/program.log", 5000);
        result = PlayScenario(steps, program.get(), machine.get(), NamedPlayOptions());
        if (!result.passed) ADD_FAILURE() << "line " << result.where << ": " << result.step << "\nsaw: " << result.reason
                                          << "\n" << program->Log();
    }
    unsetenv("STANDIN_FAIL");
    fs::remove_all(folder);
    return result;
}

TEST(StandInFailures, WithoutATimerTheWorkRunsOnceAndRebootCanBePressed) {
    PlayWithFailing("SetTimer", std::string(kToInstallPage) + R"(
enabled IDC_REBOOT
visible IDC_INSTALL_STATUS
text IDC_INSTALL_STATUS "Installation Driver OK !!"
expect-file %WINDIR%\SYSTEM32\DRIVERS\ZELVOK.SYS same-as %DISK%\ZELVOK.SYS
expect-file %PROGRAMS%\QUORVANE\SETPAD.EXE same-as %DISK%\SETPAD.EXE
click IDC_REBOOT
exit 0
restart
)");
}

TEST(StandInFailures, AFailedRestartRequestStillClosesThePageAndEndsTheProgram) {
    PlayWithFailing("ExitWindowsEx", std::string(kToInstallPage) + R"(
wait enabled IDC_REBOOT
click IDC_REBOOT
exit 0
no-restart
)");
}

TEST(StandInFailures, APageThatCannotBeCreatedEndsTheProgramWithNoInstallation) {
    PlayWithFailing("DialogBoxParamA", R"(
run
exit 0
no-restart
expect-no-key HKLM\SYSTEM\CurrentControlSet\Services\zelvok
)");
}

TEST(StandInFailures, AFailedClassRegistrationEndsTheProgramAtOnce) {
    PlayWithFailing("RegisterClassExA", R"(
run
exit 0
no-restart
)");
}

}  // namespace
