// machine_report: reports on a simulated machine (make_machine makes them):
// what a run changed on it, and what it holds.
//
//   machine_report snapshot MACHINE SNAPSHOT  records the registry, the files of
//                                             the drives, the restart requests and
//                                             the sessions ended
//   machine_report compare SNAPSHOT MACHINE [--status N] [--save FILE]
//                                             prints what changed since then, after
//                                             how the run ended (its exit status N);
//                                             --save writes the report to FILE too
//   machine_report keep MACHINE REPORT        keeps the report file REPORT in
//                                             MACHINE/reports, numbered and dated,
//                                             and prints where
//   machine_report show MACHINE [KEY]         prints the registry as its programs
//                                             see it (the journal applied), as
//                                             REGEDIT4 text; without KEY, then the
//                                             files of the drives, as comments
//   machine_report export MACHINE FILE.reg    writes the registry as a regedit
//                                             export, to compare with another
//
// A snapshot is a folder: registry.reg, the registry as the machine's
// programs see it (registry.reg with its journal); restart and session-end
// copied byte for byte; and files.txt with one line per file or folder of
// the drives, the placeholders of an import marked (implied_files.h). A file
// is told by its size, inode and times and a hash of its bytes, read a piece
// at a time (one over 64 MB by the first alone); compare reads again only
// what changed since. The machine's files are read beneath its folder
// without following a link; temporary files of the stand-in are no files
// of the machine.
//
// This file holds main and the run's report (snapshot, compare, keep); show
// and export are the registry viewer's (registry_viewer.cpp); both read the
// machine through machine_reading.h.
#include "host_files.h"
#include "code_page.h"
#include "machine_reading.h"
#include "regedit4_format.h"
#include "program_end.h"
#include "registry_viewer.h"
#include "run_ending.h"
#include "standin.h"
#include "tool_messages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
namespace reg = standin::registry;
namespace regedit4 = standin::regedit4;

namespace {

// The largest snapshot of a registry read back: a registry.reg of a real
// machine may pass hundreds of megabytes.
constexpr size_t kMaxRegistryBytes = 1024u * 1024 * 1024;
// The largest record (restart, session-end) or report read: a line a run.
constexpr size_t kMaxRecordBytes = 16u * 1024 * 1024;

using tool::Die;
using tool::OutputWidth;
using tool::PrintWrapped;

bool ReadWhole(const fs::path& path, std::string* text, size_t limit) {
    if (standin::ReadHostFile(path.string(), text, limit)) return true;
    if (errno == EFBIG) Die(path.string() + " is larger than " + std::to_string(limit) + " bytes");
    return false;
}

// ---------------------------------------------------------------- files

// One line a file or folder: kind (D, P a placeholder, F), size, hash ("-"
// for one not hashed), inode, modified and changed times, then the path.
std::string ManifestText(const std::map<std::string, FileEntry>& entries) {
    std::string text;
    char line[160];
    for (const auto& [path, entry] : entries) {
        char hash[24] = "-";
        if (entry.hashed) std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(entry.hash));
        std::snprintf(line, sizeof line, "%c\t%ju\t%s\t%llu\t%lld\t%lld\t",
                      entry.folder ? 'D' : entry.placeholder ? 'P' : 'F', entry.size, hash,
                      static_cast<unsigned long long>(entry.inode), static_cast<long long>(entry.modified),
                      static_cast<long long>(entry.changed));
        text += line + EscapePath(path) + "\n";
    }
    return text;
}

// Read a line at a time: a machine of many files makes a long manifest.
std::map<std::string, FileEntry> ReadManifest(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Die("cannot read " + path.string() + ": " + std::strerror(errno));
    std::map<std::string, FileEntry> entries;
    std::string line;
    int number = 0;
    constexpr int kFields = 6;
    while (std::getline(in, line)) {
        ++number;
        std::vector<std::string> fields;
        size_t start = 0;
        for (int i = 0; i < kFields; ++i) {
            size_t tab = line.find('\t', start);
            if (tab == std::string::npos) Die(path.string() + ": line " + std::to_string(number) + " is not readable");
            fields.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        FileEntry entry;
        try {
            entry.folder = fields[0] == "D";
            entry.placeholder = fields[0] == "P";
            entry.size = std::stoull(fields[1]);
            entry.hashed = fields[2] != "-";
            if (entry.hashed) entry.hash = std::stoull(fields[2], nullptr, 16);
            entry.inode = std::stoull(fields[3]);
            entry.modified = std::stoll(fields[4]);
            entry.changed = std::stoll(fields[5]);
        } catch (const std::exception&) {
            Die(path.string() + ": line " + std::to_string(number) + " is not readable");
        }
        entries[UnescapePath(line.substr(start))] = entry;
    }
    if (in.bad()) Die("cannot read " + path.string() + ": " + std::strerror(errno));
    return entries;
}

// ---------------------------------------------------------------- registry

struct FlatValue {
    std::string keyPath;  // as written, without the root
    reg::Value value;
};

struct FlatRegistry {
    std::vector<std::string> keys;               // in file order
    std::map<std::string, std::string> keyNames;  // lower-case path -> path
    std::vector<FlatValue> values;               // in file order
    std::map<std::string, size_t> valueIndex;    // lower-case "path\nname" -> index
};

void Flatten(const reg::Key& key, const std::string& path, FlatRegistry* flat) {
    if (!path.empty()) {
        flat->keys.push_back(path);
        flat->keyNames[Folded(path)] = path;
    }
    for (const reg::Value& value : key.values) {
        flat->valueIndex[Folded(path) + "\n" + Folded(value.name)] = flat->values.size();
        flat->values.push_back({path, value});
    }
    std::vector<const reg::Key*> subkeys;
    for (const reg::Key& subkey : key.subkeys) subkeys.push_back(&subkey);
    std::sort(subkeys.begin(), subkeys.end(), [](const reg::Key* a, const reg::Key* b) {
        return Folded(a->name) < Folded(b->name);
    });
    for (const reg::Key* subkey : subkeys) Flatten(*subkey, path.empty() ? subkey->name : path + "\\" + subkey->name, flat);
}

FlatRegistry ParseRegistry(const std::string& text, const std::string& shownName) {
    FlatRegistry flat;
    reg::Key root;
    regedit4::ParseError error;
    if (!regedit4::Parse(text, &root, &error))
        Die(shownName + ": line " + std::to_string(error.line) + ": " + error.message);
    Flatten(root, "", &flat);
    return flat;
}

// A snapshot's registry, or an empty one when it had none.
FlatRegistry LoadSnapshotRegistry(const fs::path& path) {
    std::error_code code;
    if (!fs::exists(path, code)) return FlatRegistry();
    std::string text;
    if (!ReadWhole(path, &text, kMaxRegistryBytes)) Die("cannot read " + path.string());
    return ParseRegistry(text, path.string());
}

// The registry as the machine's programs see it: registry.reg and its journal.
FlatRegistry LoadMachineRegistry(const fs::path& machine) {
    FlatRegistry flat;
    Flatten(ReadRegistry(machine), "", &flat);
    return flat;
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char ch : text) {
        if (ch == '"' || ch == '\\') out += '\\';
        if (static_cast<unsigned char>(ch) < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned char>(ch));
            out += code;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// The value that holds the touchscreen's serial port: 1 to 4, COM 1 to COM 4.
constexpr const char* kPortValueName = "OverrideHardwareBitstring";

std::string Shown(const reg::Value& value) {
    const std::string& data = value.data;
    // The text of a string is UTF-16, shown as UTF-8.
    const std::string text = value.type == REG_SZ && standin::IsWellFormedUtf16(data) ? standin::Utf16ToUtf8(data) : "";
    if (!text.empty() && text.back() == '\0' && text.find('\0') == text.size() - 1)
        return Quoted(text.substr(0, text.size() - 1));
    if (value.type == REG_DWORD && data.size() == 4) {
        uint32_t number = static_cast<unsigned char>(data[0]) | static_cast<unsigned char>(data[1]) << 8 |
                          static_cast<unsigned char>(data[2]) << 16 |
                          static_cast<uint32_t>(static_cast<unsigned char>(data[3])) << 24;
        char text[64];
        if (Folded(value.name) == Folded(kPortValueName))
            std::snprintf(text, sizeof text, number >= 1 && number <= 4 ? "dword:%08x (COM %u)" : "dword:%08x (%u, no COM port)",
                          number, number);
        else
            std::snprintf(text, sizeof text, "dword:%08x (%u)", number, number);
        return text;
    }
    std::string out = value.type == REG_BINARY ? "hex:" : "hex(" + std::to_string(value.type) + "):";
    const size_t shown = std::min<size_t>(data.size(), 24);
    for (size_t i = 0; i < shown; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%s%02x", i ? "," : "", static_cast<unsigned char>(data[i]));
        out += byte;
    }
    if (shown < data.size()) out += ",... (" + std::to_string(data.size()) + " bytes)";
    return out;
}

std::string ValueName(const std::string& name) { return name.empty() ? "@" : Quoted(name); }

// ---------------------------------------------------------------- report

struct Report {
    size_t width = OutputWidth();
    std::string* saved = nullptr;  // the lines as they are, unwrapped
    void Line(const std::string& line) const {
        PrintWrapped(stdout, line, width);
        if (saved) *saved += line + "\n";
    }
    // A section with its lines; nothing at all when there are none.
    bool Section(const char* title, const std::vector<std::string>& lines) const {
        if (lines.empty()) return false;
        Line(std::string("  ") + title + ":");
        for (const std::string& line : lines) Line("    " + line);
        return true;
    }
};

// Lines grouped under their key: "[key]" once, then its values.
std::vector<std::string> GroupByKey(const std::vector<std::pair<std::string, std::string>>& items) {
    std::vector<std::string> lines;
    std::string current;
    bool first = true;
    for (const auto& [key, line] : items) {
        if (first || Folded(key) != Folded(current)) {
            lines.push_back("[HKLM\\" + key + "]");
            current = key;
            first = false;
        }
        lines.push_back("  " + line);
    }
    return lines;
}

// The lines of the restart or session-end record.
std::vector<std::string> RecordLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// The machine's records of its runs, a line an event, which a snapshot
// copies and compare reads the new lines of.
constexpr const char* kRecords[] = {"restart", "session-end", standin::kProgramEndName};

// The lines the machine's record name gained since the snapshot.
std::vector<std::string> NewRecordLines(const fs::path& snapshot, int machineFd, const fs::path& machine,
                                        const char* name) {
    std::string text;
    std::error_code code;
    if (fs::exists(snapshot / name, code) && !ReadWhole(snapshot / name, &text, kMaxRecordBytes))
        Die("cannot read " + (snapshot / name).string());
    const size_t before = RecordLines(text).size();
    text.clear();
    ReadBeneath(machineFd, name, (machine / name).string(), &text, kMaxRecordBytes);
    std::vector<std::string> lines = RecordLines(text);
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(std::min(before, lines.size())));
    return lines;
}

// Whether the registry holds the touchscreen's service, and its port then.
bool Installation(const FlatRegistry& registry, std::string* port) {
    bool found = false;
    const std::string service = "\\SERVICES\\ZELVOK";
    for (const std::string& key : registry.keys) {
        const std::string folded = Folded(key);
        if (folded.size() >= service.size() && folded.compare(folded.size() - service.size(), service.size(), service) == 0)
            found = true;
    }
    for (const FlatValue& value : registry.values) {
        const std::string folded = Folded(value.keyPath);
        const std::string parameters = service + "\\PARAMETERS";
        const std::string& data = value.value.data;
        if (Folded(value.value.name) == Folded(kPortValueName) && value.value.type == REG_DWORD && data.size() == 4 &&
            folded.size() >= parameters.size() &&
            folded.compare(folded.size() - parameters.size(), parameters.size(), parameters) == 0 && data[0] >= 1 &&
            data[0] <= 4 && data[1] == 0 && data[2] == 0 && data[3] == 0)
            *port = "COM " + std::to_string(static_cast<int>(data[0]));
    }
    return found;
}

// The verb compare: prints what changed since the snapshot; with savePath,
// writes the report there too, unwrapped.
int Compare(const fs::path& snapshot, const fs::path& machine, int status, const std::string& savePath) {
    const standin::Descriptor machineFd = OpenMachine(machine);
    const FlatRegistry before = LoadSnapshotRegistry(snapshot / "registry.reg");
    const FlatRegistry after = LoadMachineRegistry(machine);

    std::vector<std::string> keysAdded, keysRemoved;
    for (const std::string& key : after.keys)
        if (!before.keyNames.count(Folded(key))) keysAdded.push_back("HKLM\\" + key);
    for (const std::string& key : before.keys)
        if (!after.keyNames.count(Folded(key))) keysRemoved.push_back("HKLM\\" + key);

    std::vector<std::pair<std::string, std::string>> added, changed, removed;
    for (const FlatValue& now : after.values) {
        auto found = before.valueIndex.find(Folded(now.keyPath) + "\n" + Folded(now.value.name));
        if (found == before.valueIndex.end()) {
            added.push_back({now.keyPath, ValueName(now.value.name) + " = " + Shown(now.value)});
            continue;
        }
        const reg::Value& was = before.values[found->second].value;
        if (was.type != now.value.type || was.data != now.value.data)
            changed.push_back({now.keyPath, ValueName(now.value.name) + " = " + Shown(now.value) + "  (was " +
                                                Shown(was) + ")"});
    }
    for (const FlatValue& was : before.values)
        if (!after.valueIndex.count(Folded(was.keyPath) + "\n" + Folded(was.value.name)))
            removed.push_back({was.keyPath, ValueName(was.value.name) + " = " + Shown(was.value)});

    const std::map<std::string, FileEntry> filesBefore = ReadManifest(snapshot / "files.txt");
    // A file the run left in the version the snapshot saw is not read again.
    const std::map<std::string, FileEntry> filesAfter = ScanDrives(machine, machineFd.get(), true, &filesBefore);
    std::vector<std::string> written, deleted, foldersMade, foldersRemoved;
    RunRecords run;
    run.status = status;
    for (const auto& [path, entry] : filesAfter) {
        auto found = filesBefore.find(path);
        const bool existed = found != filesBefore.end() && found->second.folder == entry.folder;
        if (entry.folder) {
            if (!existed) foldersMade.push_back(WindowsPath(path));
            continue;
        }
        const std::string size = std::to_string(entry.size) + " bytes";
        if (!existed) {
            run.filesWritten.push_back(WindowsPath(path));
            written.push_back(WindowsPath(path) + "  (new, " + size + ")");
            continue;
        }
        const FileEntry& was = found->second;
        if (SameVersion(was, entry)) continue;
        if (was.inode != entry.inode) run.filesWritten.push_back(WindowsPath(path));
        if (was.placeholder && (was.hash != entry.hash || was.inode != entry.inode))
            written.push_back(WindowsPath(path) + "  (replaced the import's placeholder, " + size + ")");
        else if (was.size != entry.size || (was.hashed && entry.hashed && was.hash != entry.hash))
            written.push_back(WindowsPath(path) + "  (changed, " + size + ")");
        else if (!was.hashed || !entry.hashed)
            written.push_back(WindowsPath(path) + "  (written again, " + size +
                              ", changed or not: a file over 64 MB is compared by its size and time only)");
        else if (was.inode != entry.inode)
            written.push_back(WindowsPath(path) + "  (written again, the same " + size + ")");
    }
    for (const auto& [path, entry] : filesBefore) {
        auto found = filesAfter.find(path);
        if (found != filesAfter.end() && found->second.folder == entry.folder) continue;
        (entry.folder ? foldersRemoved : deleted)
            .push_back(WindowsPath(path) + (entry.placeholder ? "  (the import's placeholder)" : ""));
    }

    const std::vector<std::string> restarts = NewRecordLines(snapshot, machineFd.get(), machine, "restart");
    const std::vector<std::string> sessionEnds = NewRecordLines(snapshot, machineFd.get(), machine, "session-end");
    run.programEnds = NewRecordLines(snapshot, machineFd.get(), machine, standin::kProgramEndName);
    run.sessionEnds = sessionEnds;
    run.restartRequested = !restarts.empty();
    run.changed = !keysAdded.empty() || !keysRemoved.empty() || !added.empty() || !changed.empty() || !removed.empty() ||
                  !written.empty() || !deleted.empty() || !foldersMade.empty() || !foldersRemoved.empty();
    std::string port;
    run.installedBefore = Installation(before, &run.portBefore);
    run.installedAfter = Installation(after, &port);

    std::string saved;
    Report report;
    if (!savePath.empty()) report.saved = &saved;
    report.Line(HowTheRunEnded(run));
    if (status > 0 && status <= 128) report.Line("The setup ended with exit code " + std::to_string(status) + ".");
    report.Line("What this run changed on the simulated machine " + machine.string() + ":");
    bool any = false;
    any |= report.Section("Registry keys added", keysAdded);
    any |= report.Section("Registry values added", GroupByKey(added));
    any |= report.Section("Registry values changed", GroupByKey(changed));
    any |= report.Section("Registry values removed", GroupByKey(removed));
    any |= report.Section("Registry keys removed", keysRemoved);
    any |= report.Section("Folders made", foldersMade);
    any |= report.Section("Files written", written);
    any |= report.Section("Files deleted", deleted);
    any |= report.Section("Folders removed", foldersRemoved);
    if (!any) report.Line("  Registry and drives: no change");
    if (!restarts.empty()) {
        std::string line = "  Restart: requested (";
        for (size_t i = 0; i < restarts.size(); ++i) line += (i ? "; " : "") + restarts[i];
        report.Line(line + "); recorded on the simulated machine, the host is not restarted");
    } else {
        report.Line("  Restart: not requested");
    }
    // The stand-in ends the session when the program is asked to end (Ctrl+C,
    // a closed terminal, kill), as Windows tells programs of a log-off.
    if (!sessionEnds.empty())
        report.Line("  Session: ended while the setup ran (" + sessionEnds.back() +
                    "); the setup heard it as a log-off");
    if (!savePath.empty()) WriteWhole(savePath, saved);
    return 0;
}

// The verb snapshot.
int Snapshot(const fs::path& machine, const fs::path& snapshot) {
    const standin::Descriptor machineFd = OpenMachine(machine);
    std::error_code code;
    fs::create_directories(snapshot, code);
    if (code) Die("cannot create " + snapshot.string() + ": " + code.message());
    for (const char* name : kRecords) {
        std::string text;
        if (ReadBeneath(machineFd.get(), name, (machine / name).string(), &text, kMaxRecordBytes))
            WriteWhole(snapshot / name, text);
    }
    // Read now, so that a corrupt registry is told before the run, not after.
    WriteWhole(snapshot / "registry.reg", regedit4::Write(ReadRegistry(machine)));
    WriteWhole(snapshot / "files.txt", ManifestText(ScanDrives(machine, machineFd.get(), true)));
    return 0;
}

// The verb keep: the report in the file report goes into MACHINE/reports,
// numbered after the reports there, and dated; prints its host path.
int Keep(const fs::path& machine, const fs::path& report) {
    const standin::Descriptor machineFd = OpenMachine(machine);
    std::string text;
    if (!ReadWhole(report, &text, kMaxRecordBytes)) Die("cannot read " + report.string());
    if (mkdirat(machineFd.get(), "reports", 0755) != 0 && errno != EEXIST)
        Die("cannot make " + (machine / "reports").string() + ": " + std::strerror(errno));
    const standin::Descriptor reports(standin::OpenBeneath(machineFd.get(), "reports", O_RDONLY | O_DIRECTORY));
    std::vector<std::string> names;
    if (!reports.valid() || !standin::ListFolder(reports.get(), &names))
        Die("cannot read " + (machine / "reports").string() + ": " + std::strerror(errno));
    unsigned long last = 0;
    for (const std::string& name : names)
        if (name.size() > 5 && std::isdigit(static_cast<unsigned char>(name[0])) && name.find('-') != std::string::npos)
            last = std::max(last, std::strtoul(name.c_str(), nullptr, 10));
    char date[32];
    const time_t now = time(nullptr);
    struct tm local;
    strftime(date, sizeof date, "%Y-%m-%d-%H%M%S", localtime_r(&now, &local));
    for (unsigned long number = last + 1;; ++number) {
        char name[64];
        std::snprintf(name, sizeof name, "%04lu-%s.txt", number, date);
        standin::Descriptor file(
            standin::OpenBeneath(reports.get(), name, O_WRONLY | O_CREAT | O_EXCL, 0644));
        if (!file.valid() && errno == EEXIST) continue;
        if (!file.valid() || !standin::WriteAll(file.get(), text.data(), text.size()))
            Die("cannot write " + (machine / "reports" / name).string() + ": " + std::strerror(errno));
        std::printf("%s\n", (machine / "reports" / name).c_str());
        return 0;
    }
}

void Usage() {
    std::fprintf(stderr,
                 "usage: machine_report snapshot MACHINE SNAPSHOT\n"
                 "       machine_report compare SNAPSHOT MACHINE [--status N] [--save FILE]\n"
                 "       machine_report keep MACHINE REPORT\n"
                 "       machine_report show MACHINE [KEY]\n"
                 "       machine_report export MACHINE FILE.reg\n");
}

}  // namespace

int main(int argc, char** argv) {
    tool::SetProgramName(argv[0]);
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "show" && (argc == 3 || argc == 4)) return Show(argv[2], argc == 4 ? argv[3] : "");
    if (verb == "compare" && argc >= 4) {
        int status = -1;
        std::string save;
        for (int i = 4; i + 1 < argc; i += 2) {
            const std::string option = argv[i];
            if (option == "--status") {
                status = std::atoi(argv[i + 1]);
            } else if (option == "--save") {
                save = argv[i + 1];
            } else {
                Usage();
                return 2;
            }
        }
        if (argc % 2 == 0) return Compare(argv[2], argv[3], status, save);
    }
    if (argc != 4) {
        Usage();
        return 2;
    }
    if (verb == "snapshot") return Snapshot(argv[2], argv[3]);
    if (verb == "keep") return Keep(argv[2], argv[3]);
    if (verb == "export") return Export(argv[2], argv[3]);
    Usage();
    return 2;
}
