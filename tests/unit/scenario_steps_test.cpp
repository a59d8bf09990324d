// The scenario steps as the player reads them from its table: a step written
// in none of its word's forms is refused, naming the forms, before it acts
// on the program; wait takes only a step of the page's state.
#include "player.h"
#include "scenario.h"
#include "unit/named_play_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A program that never runs and a machine that holds nothing: a step that
// gets past the table's forms fails at its handler, on "not running".
class NoProgram : public Program {
public:
    bool Start(std::string* error) override {
        *error = "not started";
        return false;
    }
    bool Running() override { return false; }
    bool ReadState(PageState*, std::string* error) override {
        *error = "not running";
        return false;
    }
    bool Act(const std::string&, std::string* error) override {
        *error = "acted";
        return false;
    }
    bool EndSession(std::string* error) override {
        *error = "ended";
        return false;
    }
    bool TellEndOfSession(bool, std::string* error) override {
        *error = "told";
        return false;
    }
    bool RunSecondCopy(int, int*, std::string* error) override {
        *error = "second copy";
        return false;
    }
    void StartIn(const std::string&) override {}
    void HoldTimers(bool) override {}
    void CutCopiesShort() override {}
    bool Pose(const std::string& pose, bool*, std::string* reason) override {
        *reason = "posed " + pose;
        return false;
    }
    bool WaitExit(int, int* exitCode) override {
        *exitCode = 0;
        return true;
    }
    void Kill() override {}
    std::string Log() override { return ""; }
};

class NoMachine : public Machine {
public:
    std::string ExpandPath(const std::string& path) override { return path; }
    bool HostPath(const std::string&, std::string*, std::string* error) override {
        *error = "no host path";
        return false;
    }
    int RestartRequests() override { return 0; }
    bool ReadWhole(MachineState*, bool, std::string* error) override {
        *error = "no machine";
        return false;
    }
};

// What the player saw at the scenario's one step.
std::string Refusal(const std::string& line) {
    std::vector<Step> steps;
    std::string error;
    if (!ParseScenario(line + "\n", &steps, &error)) return "unreadable: " + error;
    NoProgram program;
    NoMachine machine;
    const PlayResult result = PlayScenario(steps, &program, &machine, NamedPlayOptions());
    return result.passed ? "passed" : result.reason;
}

TEST(ScenarioStepsTest, AStepInNoneOfItsFormsIsRefusedNamingThem) {
    const struct {
        const char* step;
        const char* reason;
    } cases[] = {
        {"frobnicate", "unknown step frobnicate"},
        {"run now", "run takes nothing"},
        {"exit", "exit takes CODE"},
        {"text IDC_NEXT", "text takes ID \"TEXT\""},
        {"reg-set HKLM\\SOFTWARE\\X Name dword", "reg-set takes KEY NAME TYPE DATA"},
        {"end-session later", "end-session takes nothing or survived|called-off"},
        {"pose 32-bit-windows", "pose takes 64-bit-windows|standard-user"},
        {"expect-file %DISK%\\A copy-of %DISK%\\B",
         "expect-file takes PATH or PATH \"TEXT\" or PATH same-as PATH"},
        {"wait", "wait takes STEP..."},
        {"wait page IDD_WELCOME",
         "wait takes a step of the page's state: text, no-text, was-text, checked, unchecked, enabled, disabled, "
         "visible, hidden, shows"},
        {"wait checked", "checked takes ID"},
    };
    for (const auto& c : cases) EXPECT_EQ(Refusal(c.step), c.reason) << c.step;
}

TEST(ScenarioStepsTest, AStepInOneOfItsFormsReachesItsHandler) {
    const struct {
        const char* step;
        const char* reason;
    } cases[] = {
        {"run", "not started"},
        {"end-session", "the program is not running"},
        {"end-session called-off", "the program is not running"},
        {"pose standard-user", "posed standard-user"},
        {"expect-file %DISK%\\A same-as %DISK%\\B", "%DISK%\\A: no host path"},
        {"expect-file %DISK%\\A \"text\"", "%DISK%\\A: no host path"},
        {"snapshot", "cannot read the machine: no machine"},
    };
    for (const auto& c : cases) EXPECT_EQ(Refusal(c.step), c.reason) << c.step;
}

}  // namespace
