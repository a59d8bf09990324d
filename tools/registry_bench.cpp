// registry_bench: the parts of tools/bench-registry that run in one process.
//
//   registry_bench generate FILE VALUES   a REGEDIT4 export of a machine with
//                                         about VALUES values, and the keys the
//                                         setup needs as a fresh machine has them
//   registry_bench import FILE MACHINE    makes MACHINE from the export
//   registry_bench load MACHINE           a program's first registry call there
//   registry_bench install MACHINE        a whole scripted installation there
//
// Each but generate prints "<seconds> <peak memory in KB>" of its work.
#include "native_targets.h"
#include "player.h"
#include "resource_names.h"
#include "standin.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

[[noreturn]] void Die(const std::string& message) {
    std::fprintf(stderr, "registry_bench: %s\n", message.c_str());
    std::exit(1);
}

long PeakKilobytes() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Keys of ten values each, three levels deep as in SOFTWARE\Vendor\Product,
// the values a mix of text, numbers and binary data as an export holds them.
int Generate(const std::string& path, long values) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "REGEDIT4\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders]\r\n"
           "\"Common Programs\"=\"C:\\\\WINNT\\\\Profiles\\\\All Users\\\\Start Menu\\\\Programs\"\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\r\n"
           "\"SystemRoot\"=\"C:\\\\WINNT\"\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services]\r\n\r\n";
    const long keys = (values + 9) / 10;
    long written = 0;
    for (long k = 0; k < keys; ++k) {
        out << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor" << k / 1000 << "\\Product" << (k / 30) % 100 << "\\Part" << k
            << "]\r\n";
        for (int v = 0; v < 10 && written < values; ++v, ++written) {
            out << "\"Value" << v << "\"=";
            switch (v % 3) {
                case 0: out << "\"C:\\\\Program Files\\\\Vendor\\\\file" << written << ".dll\"\r\n"; break;
                case 1: out << "dword:" << std::hex << written << std::dec << "\r\n"; break;
                default: out << "hex:01,02,03,04,05,06,07,08,09,0a,0b,0c\r\n"; break;
            }
        }
        out << "\r\n";
    }
    out.close();
    if (!out) Die("cannot write " + path);
    return 0;
}

int Import(const std::string& file, const std::string& machine) {
    const auto start = std::chrono::steady_clock::now();
    standin::ImportSummary summary;
    std::string error;
    if (!standin::CreateImportedMachine(machine, PROJECT_SOURCE_DIR "/resources/diskette", file, &summary, &error))
        Die(error);
    std::printf("%.3f %ld\n", SecondsSince(start), PeakKilobytes());
    return 0;
}

int Load(const std::string& machine) {
    standin::SetMachineRoot(machine);
    const auto start = std::chrono::steady_clock::now();
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, standin::kWindowsNtVersionKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        Die("no " + std::string(standin::kWindowsNtVersionKey) + " in " + machine);
    RegCloseKey(key);
    std::printf("%.3f %ld\n", SecondsSince(start), PeakKilobytes());
    return 0;
}

int Install(const std::string& machineFolder) {
    std::vector<Step> steps;
    std::string error;
    if (!ReadScenario(PROJECT_SOURCE_DIR "/tests/scenarios/full_install.scn", &steps, &error)) Die(error);
    PlayOptions options;
    options.timeoutMs = 60000;
    // The scenario names its pages and controls as resource.h does.
    if (!ReadResourceNames(PROJECT_SOURCE_DIR "/resources/resource.h", &options.names, &error)) Die(error);
    const auto start = std::chrono::steady_clock::now();
    auto machine = MakeNativeMachine(machineFolder);
    auto program = MakeNativeProgram(SETUP_PROGRAM, machineFolder, machineFolder + "/../program.log", 60000);
    PlayResult result = PlayScenario(steps, program.get(), machine.get(), options);
    program.reset();
    if (!result.passed)
        Die("the installation failed at line " + result.where + ": " + result.step + ": " +
            result.reason);
    std::printf("%.3f %ld\n", SecondsSince(start), PeakKilobytes());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "generate" && argc == 4) return Generate(argv[2], std::atol(argv[3]));
    if (verb == "import" && argc == 4) return Import(argv[2], argv[3]);
    if (verb == "load" && argc == 3) return Load(argv[2]);
    if (verb == "install" && argc == 3) return Install(argv[2]);
    std::fprintf(stderr,
                 "usage: registry_bench generate FILE VALUES | import FILE MACHINE | load MACHINE | "
                 "install MACHINE\n");
    return 2;
}
