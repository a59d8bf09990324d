// The run's report: see run_report.h.
#include "run_report.h"

#include "code_page.h"
#include "host_files.h"
#include "machine_changes.h"
#include "machine_reading.h"
#include "program_end.h"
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
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
namespace record = standin::record;

namespace {

// The largest record (restart, session-end) or report read: a line a run.
constexpr size_t kMaxRecordBytes = 16u * 1024 * 1024;
// The snapshot's file that holds its mark.
constexpr const char* kMarkName = "mark";

using tool::Die;
using tool::OutputWidth;
using tool::PrintWrapped;

bool Failed(std::string* error, const std::string& reason) {
    *error = reason;
    return false;
}

bool ReadWhole(const fs::path& path, std::string* text, size_t limit) {
    if (standin::ReadHostFile(path.string(), text, limit)) return true;
    if (errno == EFBIG) Die(path.string() + " is larger than " + std::to_string(limit) + " bytes");
    return false;
}

// ---------------------------------------------------------------- values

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

std::string Shown(const ValueState& value) {
    const std::string& data = value.bytes;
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

// ---------------------------------------------------------------- order

// A key's path as its names, each folded: how the file orders keys.
std::vector<std::string> Names(const std::string& path) {
    std::vector<std::string> names = Components(path);
    for (std::string& name : names) name = Folded(name);
    return names;
}

// The keys present in a state, in the order of the machine's file: each
// key before those below it, the subkeys of a key by name without regard
// to case. The root comes first.
std::vector<const KeyState*> KeysInOrder(const MachineState& state) {
    std::vector<std::pair<std::vector<std::string>, const KeyState*>> keys;
    for (const auto& [folded, key] : state.keys) keys.push_back({Names(key.path), &key});
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const KeyState*> ordered;
    for (const auto& [names, key] : keys) ordered.push_back(key);
    return ordered;
}

// The files and folders present in a state, by their paths below
// MACHINE/drives as the host spells them, byte by byte.
std::vector<const FileState*> FilesInOrder(const MachineState& state) {
    std::vector<std::pair<std::string, const FileState*>> files;
    for (const auto& [folded, file] : state.files) files.push_back({DrivesPathOf(file.path), &file});
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const FileState*> ordered;
    for (const auto& [path, file] : files) ordered.push_back(file);
    return ordered;
}

// Whether a state holds the touchscreen's service, and its port then: a key
// Services\zelvok (of a control set), the port in its Parameters.
bool Installation(const MachineState& state, std::string* port) {
    bool found = false;
    const std::string service = "\\SERVICES\\ZELVOK";
    const std::string parameters = service + "\\PARAMETERS";
    const auto endsWith = [](const std::string& folded, const std::string& tail) {
        return folded.size() >= tail.size() && folded.compare(folded.size() - tail.size(), tail.size(), tail) == 0;
    };
    for (const KeyState* key : KeysInOrder(state)) {
        const std::string folded = Folded(key->path);
        if (endsWith(folded, service)) found = true;
        if (!endsWith(folded, parameters)) continue;
        for (const std::string& name : key->order) {
            const ValueState& value = key->values.at(name);
            const std::string& data = value.bytes;
            if (Folded(value.name) == Folded(kPortValueName) && value.type == REG_DWORD && data.size() == 4 &&
                data[0] >= 1 && data[0] <= 4 && data[1] == 0 && data[2] == 0 && data[3] == 0)
                *port = "COM " + std::to_string(static_cast<int>(data[0]));
        }
    }
    return found;
}

}  // namespace

const char* const kRunRecords[3] = {"restart", "session-end", standin::kProgramEndName};

std::vector<std::string> RecordLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::vector<std::string> ReportLines(const MachineState& before, const MachineState& after, const RunEnd& end,
                                     const std::string& machineShown) {
    const std::vector<const KeyState*> keysAfter = KeysInOrder(after), keysBefore = KeysInOrder(before);
    std::vector<std::string> keysAdded, keysRemoved;
    for (const KeyState* key : keysAfter)
        if (!key->path.empty() && !before.keys.count(FoldedName(key->path))) keysAdded.push_back("HKLM\\" + key->path);
    for (const KeyState* key : keysBefore)
        if (!key->path.empty() && !after.keys.count(FoldedName(key->path))) keysRemoved.push_back("HKLM\\" + key->path);

    std::vector<std::pair<std::string, std::string>> added, changed, removed;
    for (const KeyState* key : keysAfter) {
        const auto was = before.keys.find(FoldedName(key->path));
        for (const std::string& name : key->order) {
            const ValueState& now = key->values.at(name);
            const ValueState* then = nullptr;
            if (was != before.keys.end()) {
                const auto found = was->second.values.find(name);
                if (found != was->second.values.end()) then = &found->second;
            }
            if (!then)
                added.push_back({key->path, ValueName(now.name) + " = " + Shown(now)});
            else if (then->type != now.type || then->bytes != now.bytes)
                changed.push_back({key->path, ValueName(now.name) + " = " + Shown(now) + "  (was " + Shown(*then) + ")"});
        }
    }
    for (const KeyState* key : keysBefore) {
        const auto there = after.keys.find(FoldedName(key->path));
        for (const std::string& name : key->order)
            if (there == after.keys.end() || !there->second.values.count(name))
                removed.push_back({key->path, ValueName(key->values.at(name).name) + " = " + Shown(key->values.at(name))});
    }

    std::vector<std::string> written, deleted, foldersMade, foldersRemoved;
    RunRecords run;
    run.end = end;
    for (const FileState* entry : FilesInOrder(after)) {
        const auto found = before.files.find(FoldedName(entry->path));
        const bool existed = found != before.files.end() && found->second.folder == entry->folder;
        if (entry->folder) {
            if (!existed) foldersMade.push_back(entry->path);
            continue;
        }
        const std::string size = std::to_string(entry->size) + " bytes";
        if (!existed) {
            run.filesWritten.push_back(entry->path);
            written.push_back(entry->path + "  (new, " + size + ")");
            continue;
        }
        const FileState& was = found->second;
        if (was.inode == entry->inode && was.size == entry->size && was.time == entry->time &&
            was.changed == entry->changed)
            continue;  // the same version
        if (was.inode != entry->inode) run.filesWritten.push_back(entry->path);
        if (was.placeholder && (was.hash != entry->hash || was.inode != entry->inode))
            written.push_back(entry->path + "  (replaced the import's placeholder, " + size + ")");
        else if (was.size != entry->size || (was.hashed && entry->hashed && was.hash != entry->hash))
            written.push_back(entry->path + "  (changed, " + size + ")");
        else if (!was.hashed || !entry->hashed)
            written.push_back(entry->path + "  (written again, " + size +
                              ", changed or not: a file over 64 MB is compared by its size and time only)");
        else if (was.inode != entry->inode)
            written.push_back(entry->path + "  (written again, the same " + size + ")");
    }
    for (const FileState* entry : FilesInOrder(before)) {
        const auto found = after.files.find(FoldedName(entry->path));
        if (found != after.files.end() && found->second.folder == entry->folder) continue;
        (entry->folder ? foldersRemoved : deleted)
            .push_back(entry->path + (entry->placeholder ? "  (the import's placeholder)" : ""));
    }

    run.changed = !keysAdded.empty() || !keysRemoved.empty() || !added.empty() || !changed.empty() || !removed.empty() ||
                  !written.empty() || !deleted.empty() || !foldersMade.empty() || !foldersRemoved.empty();
    std::string port;
    run.installedBefore = Installation(before, &run.portBefore);
    run.installedAfter = Installation(after, &port);

    std::vector<std::string> lines;
    lines.push_back(HowTheRunEnded(run));
    if (end.status > 0 && end.status <= 128) lines.push_back("The setup ended with exit code " + std::to_string(end.status) + ".");
    lines.push_back("What this run changed on the simulated machine " + machineShown + ":");
    bool any = false;
    // A section with its lines; nothing at all when there are none.
    const auto section = [&](const char* title, const std::vector<std::string>& items) {
        if (items.empty()) return;
        lines.push_back(std::string("  ") + title + ":");
        for (const std::string& item : items) lines.push_back("    " + item);
        any = true;
    };
    section("Registry keys added", keysAdded);
    section("Registry values added", GroupByKey(added));
    section("Registry values changed", GroupByKey(changed));
    section("Registry values removed", GroupByKey(removed));
    section("Registry keys removed", keysRemoved);
    section("Folders made", foldersMade);
    section("Files written", written);
    section("Files deleted", deleted);
    section("Folders removed", foldersRemoved);
    if (!any) lines.push_back("  Registry and drives: no change");
    if (!end.restarts.empty()) {
        std::string line = "  Restart: requested (";
        for (size_t i = 0; i < end.restarts.size(); ++i) line += (i ? "; " : "") + end.restarts[i];
        lines.push_back(line + "); recorded on the simulated machine, the host is not restarted");
    } else {
        lines.push_back("  Restart: not requested");
    }
    // The stand-in ends the session when the program is asked to end (Ctrl+C,
    // a closed terminal, kill), as Windows tells programs of a log-off.
    if (!end.sessionEnds.empty())
        lines.push_back("  Session: ended while the setup ran (" + end.sessionEnds.back() +
                        "); the setup heard it as a log-off");
    return lines;
}

bool ReadRunStates(RecordedRun* run, MachineState* before, MachineState* after, std::string* error) {
    // All it was is read before the registry is read on to what it is.
    *before = MachineState();
    *after = MachineState();
    StandInReader* atMark = run->AtMark(true, error);
    if (!atMark) return false;
    before->ReadAsNeeded(atMark);
    if (!run->NeedChanged(before, error)) return false;
    NeedInstallation(before, atMark);
    if (!atMark->fault().empty()) return Failed(error, atMark->fault());
    if (!run->AdvanceToNow(error)) return false;
    StandInReader* now = run->Now(true);
    after->ReadAsNeeded(now);
    NeedKnown(*before, after);
    NeedInstallation(after, now);
    if (!now->fault().empty()) return Failed(error, now->fault());
    return true;
}

void NeedInstallation(MachineState* state, MachineReader* reader) {
    for (const std::string& set : reader->SubkeyNames("SYSTEM")) state->NeedKey("SYSTEM\\" + set + "\\Services\\zelvok\\Parameters");
}

int Compare(const fs::path& snapshot, const fs::path& machine, int status, const std::string& savePath) {
    const standin::Descriptor machineFd = OpenMachine(machine);
    standin::SetMachineRoot(machine.string());
    std::string text, error;
    record::Mark mark;
    if (!ReadWhole(snapshot / kMarkName, &text, kMaxRecordBytes) || !record::ParseMark(text, &mark))
        Die(snapshot.string() + " is no snapshot of machine_report snapshot");
    RecordedRun run;
    run.From(mark);
    MachineState before, after;
    if (!ReadRunStates(&run, &before, &after, &error)) Die(error);
    record::End();

    RunEnd end;
    end.status = status;
    end.restarts = NewRecordLines(snapshot, machineFd.get(), machine, "restart");
    end.sessionEnds = NewRecordLines(snapshot, machineFd.get(), machine, "session-end");
    end.programEnds = NewRecordLines(snapshot, machineFd.get(), machine, standin::kProgramEndName);
    const size_t width = OutputWidth();
    std::string saved;
    for (const std::string& line : ReportLines(before, after, end, machine.string())) {
        PrintWrapped(stdout, line, width);
        saved += line + "\n";
    }
    if (!savePath.empty()) WriteWhole(savePath, saved);
    return 0;
}

int Snapshot(const fs::path& machine, const fs::path& snapshot) {
    const standin::Descriptor machineFd = OpenMachine(machine);
    standin::SetMachineRoot(machine.string());
    std::error_code code;
    fs::create_directories(snapshot, code);
    if (code) Die("cannot create " + snapshot.string() + ": " + code.message());
    for (const char* name : kRunRecords) {
        std::string text;
        if (ReadBeneath(machineFd.get(), name, (machine / name).string(), &text, kMaxRecordBytes))
            WriteWhole(snapshot / name, text);
    }
    // A machine whose drives could lead outside it is told now, as a run
    // would find it; so is a corrupt registry, before the run, not after.
    const standin::Descriptor drives(standin::OpenBeneath(machineFd.get(), "drives", O_RDONLY | O_DIRECTORY));
    if (!drives.valid() && errno != ENOENT)
        Die("cannot read " + (machine / "drives").string() + ": " +
            (errno == ELOOP ? std::string("it is a symbolic link, which is never followed") : std::strerror(errno)));
    RecordedRun run;
    std::string error;
    if (!run.Start(true, &error)) Die(error);
    WriteWhole(snapshot / kMarkName, record::MarkText(run.mark()) + "\n");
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

