// scenario_runner.exe: plays scenario files against SETUP.EXE on the Windows
// machine it runs on (under Wine, a prefix made fresh for the run) and prints
// one line per file, as the native runner does, after a first line with the
// Windows version that programs see there ("Windows seen: 4.0.1381 Service
// Pack 6 by GetVersionExA, ..."). Exits 0 only if every file passed, 1 when
// one failed, 3 when none failed but one could not be played on this machine
// (a pose it cannot be: its SKIP line says why). Files played in one run share
// the machine: tests/scenario --windows gives each file a fresh machine.
// With --put-back the runner records the whole machine before the first
// file, with the bytes of its files, and puts it back after each file
// (PutBack, which reads the machine again and fails unless it is as
// recorded): many scenarios play on one machine as each on a fresh one.
// A machine that cannot be put back ends the run with status 2.
//
//   scenario_runner.exe --setup PATH [--resources RESOURCE.H] [--cd DIR] [--disk DRIVE]
//                       [--hook PATH] [--end-session COMMAND] [--env NAME=VALUE]... [--shots DIR]
//                       [--trace] [--put-back] FILE...
//   scenario_runner.exe --steps    prints the steps a scenario may hold
//
// --resources names the resource.h whose names the scenarios may use;
// --end-session, a command line that ends the machine's session as a log-off
// does, for the step of that name.
#include "machine_state.h"
#include "player.h"
#include "scenario.h"
#include "windows_targets.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Options {
    WindowsProgramOptions program;
    std::string disk = "A:";
    int timeoutMs = 5000;
    ResourceNames names;
    std::vector<std::string> files;
    bool putBack = false;
};

void Usage() {
    std::fprintf(stderr,
                 "usage: scenario_runner.exe --setup PATH [--resources RESOURCE.H] [--cd DIR] [--disk DRIVE]\n"
                 "                           [--hook PATH] [--end-session COMMAND] [--env NAME=VALUE]... [--shots DIR]\n"
                 "                           [--trace] [--put-back] FILE...\n"
                 "       scenario_runner.exe --steps\n");
}

// The folder of this program, with its trailing backslash.
std::string OwnFolder() {
    char path[MAX_PATH] = "";
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return "";
    std::string folder(path, length);
    size_t slash = folder.find_last_of("\\/");
    return slash == std::string::npos ? "" : folder.substr(0, slash + 1);
}

// "major.minor.build", then the service pack where there is one.
template <typename VersionInfo>
std::string VersionText(const VersionInfo& info, const char* servicePack) {
    char text[200];
    std::snprintf(text, sizeof text, "%lu.%lu.%lu%s%s", info.dwMajorVersion, info.dwMinorVersion,
                  info.dwBuildNumber & 0xFFFF, servicePack[0] ? " " : "", servicePack);
    return text;
}

// The Windows version this machine reports to a program through
// GetVersionExA, as SETUP.EXE sees it, and the one the system itself
// reports through RtlGetVersion: Windows 8.1 and later tell a program
// without a compatibility manifest that they are Windows 8 (6.2).
std::string SeenWindowsVersions() {
    OSVERSIONINFOA seen = {};
    seen.dwOSVersionInfoSize = sizeof seen;
    std::string text = GetVersionExA(&seen) ? VersionText(seen, seen.szCSDVersion) : "unknown";
    text += " by GetVersionExA, ";

    using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
    FARPROC address = GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetVersion");
    auto rtlGetVersion = reinterpret_cast<RtlGetVersionCall>(reinterpret_cast<void*>(address));
    OSVERSIONINFOW system = {};
    system.dwOSVersionInfoSize = sizeof system;
    if (!rtlGetVersion || rtlGetVersion(&system) != 0) return text + "unknown by RtlGetVersion";
    char servicePack[128] = "";
    WideCharToMultiByte(CP_ACP, 0, system.szCSDVersion, -1, servicePack, sizeof servicePack, nullptr, nullptr);
    return text + VersionText(system, servicePack) + " by RtlGetVersion";
}

struct Counts {
    int passed = 0, failed = 0, notPlayable = 0;
};

// "N passed, N failed", and how many could not be played, if any.
void PrintCounts(const Counts& counts) {
    std::printf("%d passed, %d failed", counts.passed, counts.failed);
    if (counts.notPlayable) std::printf(", %d not playable here", counts.notPlayable);
    std::printf("\n");
}

void PlayFile(const std::string& file, const Options& options, Counts* counts) {
    std::string name = file.substr(file.find_last_of("\\/") + 1);
    std::vector<Step> steps;
    std::string error;
    if (!ReadScenario(file, &steps, &error)) {
        std::printf("FAIL %s: %s\n", name.c_str(), error.c_str());
        counts->failed++;
        return;
    }
    auto machine = MakeWindowsMachine(options.disk);
    auto program = MakeWindowsProgram(options.program);
    PlayOptions play;
    play.timeoutMs = options.timeoutMs;
    play.names = options.names;
    PlayResult result = PlayScenario(steps, program.get(), machine.get(), play);
    PrintResult(name, result);
    std::string log = program->Log();
    if (!log.empty()) std::printf("    the runner noted:\n%s", IndentedTail(log, 30).c_str());
    std::fflush(stdout);
    (result.passed ? counts->passed : result.playable ? counts->failed : counts->notPlayable)++;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--steps") {
        std::fputs(StepsHelp().c_str(), stdout);
        return 0;
    }
    Options options;
    options.program.hookPath = OwnFolder() + "scenario_hook.dll";
    if (const char* timeout = std::getenv("SCENARIO_TIMEOUT_MS")) options.timeoutMs = std::atoi(timeout);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--setup" && hasValue) {
            options.program.setupPath = argv[++i];
        } else if (arg == "--cd" && hasValue) {
            options.program.currentDirectory = argv[++i];
        } else if (arg == "--disk" && hasValue) {
            options.disk = argv[++i];
        } else if (arg == "--resources" && hasValue) {
            std::string error;
            if (!ReadResourceNames(argv[++i], &options.names, &error)) {
                std::fprintf(stderr, "scenario_runner: %s\n", error.c_str());
                return 2;
            }
        } else if (arg == "--hook" && hasValue) {
            options.program.hookPath = argv[++i];
        } else if (arg == "--end-session" && hasValue) {
            options.program.endSessionCommand = argv[++i];
        } else if (arg == "--shots" && hasValue) {
            options.program.shotsFolder = argv[++i];
        } else if (arg == "--env" && hasValue) {
            const std::string assignment = argv[++i];
            const size_t equals = assignment.find('=');
            if (equals == 0 || equals == std::string::npos) {
                Usage();
                return 2;
            }
            options.program.environment.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
        } else if (arg == "--put-back") {
            options.putBack = true;
        } else if (arg == "--trace") {
            options.program.trace = true;
        } else if (arg.compare(0, 2, "--") == 0) {
            Usage();
            return 2;
        } else {
            options.files.push_back(arg);
        }
    }
    if (options.files.empty() || options.program.setupPath.empty() || options.timeoutMs <= 0) {
        Usage();
        return 2;
    }
    options.program.answerTimeoutMs = options.timeoutMs;
    std::printf("Windows seen: %s\n", SeenWindowsVersions().c_str());
    Counts counts;
    MachineState before;
    auto machine = MakeWindowsMachine(options.disk);
    std::string error;
    if (options.putBack && !machine->ReadWhole(&before, true, &error)) {
        std::printf("cannot record the machine: %s\n", error.c_str());
        return 2;
    }
    for (const std::string& file : options.files) {
        PlayFile(file, options, &counts);
        if (options.putBack && !PutBack(machine.get(), &before, &error)) {
            std::printf("cannot put the machine back after %s: %s\n", file.c_str(), error.c_str());
            PrintCounts(counts);
            return 2;
        }
    }
    PrintCounts(counts);
    return counts.failed ? 1 : counts.notPlayable ? 3 : 0;
}
