// registry_bench: the parts of tools/bench-registry that run in one process.
//
//   registry_bench generate FILE VALUES [--version5]
//                                         a REGEDIT4 export of a machine with
//                                         about VALUES values, and the keys the
//                                         setup needs as a fresh machine has them
//                                         (--version5: a version 5.00 export, UTF-16)
//   registry_bench generate-one-key FILE VALUES plain|crafted
//                                         the same keys, and one key of VALUES
//                                         values named plainly, or with names
//                                         made to fill one chain of the name
//                                         index's former hash (colliding_names.h)
//   registry_bench import FILE MACHINE    makes MACHINE from the export
//   registry_bench load MACHINE [KEY]     a program's first registry call there; with
//                                         KEY, the lookup of a value KEY lacks, which
//                                         reads all of KEY's values
//   registry_bench install MACHINE        a whole scripted installation there
//
// Each but generate prints "<seconds> <peak memory in KB>" of its work.
#include "colliding_names.h"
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
#include <vector>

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

// An export being written: REGEDIT4, or version 5.00 in UTF-16 (the text
// is ASCII, each character's second byte 0).
class ExportFile {
public:
    ExportFile(const std::string& path, bool version5) : path_(path), version5_(version5) {
        out_.open(path, std::ios::binary | std::ios::trunc);
        if (version5_) out_ << "\xff\xfe";
        Add(version5_ ? "Windows Registry Editor Version 5.00\r\n\r\n" : "REGEDIT4\r\n\r\n");
        Add("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders]\r\n"
            "\"Common Programs\"=\"C:\\\\WINNT\\\\Profiles\\\\All Users\\\\Start Menu\\\\Programs\"\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\r\n"
            "\"SystemRoot\"=\"C:\\\\WINNT\"\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services]\r\n\r\n");
    }

    void Add(const std::string& text) {
        if (!version5_) {
            out_ << text;
            return;
        }
        std::string wide;
        wide.reserve(2 * text.size());
        for (char c : text) {
            wide.push_back(c);
            wide.push_back('\0');
        }
        out_ << wide;
    }

    void Close() {
        out_.close();
        if (!out_) Die("cannot write " + path_);
    }

private:
    std::string path_;
    bool version5_;
    std::ofstream out_;
};

// Keys of ten values each, three levels deep as in SOFTWARE\Vendor\Product,
// the values a mix of text, numbers and binary data as an export holds them.
int Generate(const std::string& path, long values, bool version5) {
    ExportFile out(path, version5);
    const long keys = (values + 9) / 10;
    long written = 0;
    for (long k = 0; k < keys; ++k) {
        std::string text = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor" + std::to_string(k / 1000) + "\\Product" +
                           std::to_string((k / 30) % 100) + "\\Part" + std::to_string(k) + "]\r\n";
        for (int v = 0; v < 10 && written < values; ++v, ++written) {
            text += "\"Value" + std::to_string(v) + "\"=";
            char number[16];
            switch (v % 3) {
                case 0: text += "\"C:\\\\Program Files\\\\Vendor\\\\file" + std::to_string(written) + ".dll\"\r\n"; break;
                case 1:
                    std::snprintf(number, sizeof number, "%lx", written);
                    text += std::string("dword:") + number + "\r\n";
                    break;
                default: text += "hex:01,02,03,04,05,06,07,08,09,0a,0b,0c\r\n"; break;
            }
        }
        out.Add(text + "\r\n");
    }
    out.Close();
    return 0;
}

// One key of values, named plainly or crafted against the former hash; the
// plain names are as long as the crafted ones.
int GenerateOneKey(const std::string& path, long values, bool crafted) {
    ExportFile out(path, false);
    std::vector<std::string> names = colliding::Names(static_cast<size_t>(values));
    if (!crafted)
        for (std::string& name : names) name[0] = 'P';  // the same lengths, spread as any names are
    std::string text = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Flood]\r\n";
    for (const std::string& name : names) text += "\"" + name + "\"=dword:00000001\r\n";
    out.Add(text + "\r\n");
    out.Close();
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

int Load(const std::string& machine, const std::string& keyPath) {
    standin::SetMachineRoot(machine);
    const auto start = std::chrono::steady_clock::now();
    HKEY key = nullptr;
    const std::string path = keyPath.empty() ? standin::kWindowsNtVersionKey : keyPath;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        Die("no " + path + " in " + machine);
    DWORD size = 0;
    if (!keyPath.empty() && RegQueryValueExA(key, "a name no value has", nullptr, nullptr, nullptr, &size) !=
                                ERROR_FILE_NOT_FOUND)
        Die("a value of " + path + " that should not be there");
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
    if (verb == "generate" && (argc == 4 || (argc == 5 && std::string(argv[4]) == "--version5")))
        return Generate(argv[2], std::atol(argv[3]), argc == 5);
    if (verb == "generate-one-key" && argc == 5 && (std::string(argv[4]) == "plain" || std::string(argv[4]) == "crafted"))
        return GenerateOneKey(argv[2], std::atol(argv[3]), std::string(argv[4]) == "crafted");
    if (verb == "import" && argc == 4) return Import(argv[2], argv[3]);
    if (verb == "load" && (argc == 3 || argc == 4)) return Load(argv[2], argc == 4 ? argv[3] : "");
    if (verb == "install" && argc == 3) return Install(argv[2]);
    std::fprintf(stderr,
                 "usage: registry_bench generate FILE VALUES [--version5] | generate-one-key FILE VALUES plain|crafted |\n"
                 "       import FILE MACHINE | load MACHINE [KEY] | install MACHINE\n");
    return 2;
}
