// scenario_runner [--trace] [--keep] FILE...: plays each scenario against the
// native program on a fresh simulated machine in a temporary folder, and
// prints one line per file. Exits 0 only if every file passed.
// scenario_runner --steps: prints the steps a scenario may hold.
#include "native_targets.h"
#include "player.h"
#include "standin.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Options {
    bool trace = false;
    bool keep = false;
    int timeoutMs = 5000;
    ResourceNames names;
    std::vector<std::string> files;
};

std::string MakeTemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "scenario-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return pattern;
}

bool PlayFile(const std::string& file, const Options& options) {
    const std::string name = fs::path(file).filename().string();
    std::vector<Step> steps;
    std::string error;
    if (!ReadScenario(file, &steps, &error)) {
        std::printf("FAIL %s: %s\n", name.c_str(), error.c_str());
        return false;
    }
    const std::string folder = MakeTemporaryFolder();
    const std::string machineFolder = folder + "/machine";
    const std::string logPath = options.trace ? "" : folder + "/program.log";
    if (!standin::CreateFreshMachine(machineFolder, PROJECT_SOURCE_DIR "/resources/diskette", &error)) {
        std::printf("FAIL %s: cannot make a machine: %s\n", name.c_str(), error.c_str());
        fs::remove_all(folder);
        return false;
    }
    auto machine = MakeNativeMachine(machineFolder);
    auto program = MakeNativeProgram(SETUP_PROGRAM, machineFolder, logPath, options.timeoutMs);
    PlayOptions play;
    play.timeoutMs = options.timeoutMs;
    play.names = options.names;
    PlayResult result = PlayScenario(steps, program.get(), machine.get(), play);
    // Every file plays on the stand-in: one that cannot is a failure.
    if (!result.playable) {
        result.playable = true;
        result.reason = "not playable on the native build: " + result.reason;
    }
    PrintResult(name, result);
    if (!result.passed) {
        std::string log = program->Log();
        if (!log.empty()) std::printf("    the program printed (last lines):\n%s", IndentedTail(log, 30).c_str());
    }
    std::fflush(stdout);
    program.reset();
    if (options.keep)
        std::printf("    machine kept in %s\n", machineFolder.c_str());
    else
        fs::remove_all(folder);
    return result.passed;
}

int Usage() {
    std::fprintf(stderr, "usage: scenario_runner [--trace] [--keep] FILE... | scenario_runner --steps\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--steps") {
        std::fputs(StepsHelp().c_str(), stdout);
        return 0;
    }
    Options options;
    if (const char* timeout = std::getenv("SCENARIO_TIMEOUT_MS")) options.timeoutMs = std::atoi(timeout);
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--trace")
            options.trace = true;
        else if (arg == "--keep")
            options.keep = true;
        else if (arg.compare(0, 2, "--") == 0) {
            return Usage();
        } else
            options.files.push_back(arg);
    }
    if (options.files.empty() || options.timeoutMs <= 0) return Usage();
    std::string error;
    if (!ReadResourceNames(PROJECT_SOURCE_DIR "/resources/resource.h", &options.names, &error)) {
        std::fprintf(stderr, "scenario_runner: %s\n", error.c_str());
        return 2;
    }
    int passed = 0, failed = 0;
    for (const std::string& file : options.files) (PlayFile(file, options) ? passed : failed)++;
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
