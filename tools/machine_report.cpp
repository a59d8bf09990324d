// machine_report: makes a simulated machine, and tells what a run changed on it.
//
//   machine_report create MACHINE DISKETTE [--import FILE.reg]
//                                             a fresh Windows NT 4.0 in MACHINE,
//                                             drive A: holding the DISKETTE folder;
//                                             with --import, its HKEY_LOCAL_MACHINE
//                                             is that of a regedit export
//   machine_report snapshot MACHINE SNAPSHOT  records the registry, the files of
//                                             the drives and the restart requests
//   machine_report compare SNAPSHOT MACHINE   prints what changed since then
//
// A snapshot is a folder: registry.reg, the registry as the machine's
// programs see it (registry.reg with its journal); restart copied byte for
// byte; and files.txt with one line per file or folder of the drives.
#include "regedit4.h"
#include "registry_files.h"
#include "standin.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
namespace reg = standin::regedit4;

namespace {

constexpr uintmax_t kMaxRegistryBytes = 64u * 1024 * 1024;

[[noreturn]] void Die(const std::string& message) {
    std::fprintf(stderr, "machine_report: %s\n", message.c_str());
    std::exit(1);
}

bool ReadWhole(const fs::path& path, std::string* text, uintmax_t limit) {
    std::error_code code;
    const uintmax_t size = fs::file_size(path, code);
    if (code) return false;
    if (size > limit) Die(path.string() + " is larger than " + std::to_string(limit) + " bytes");
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return false;
    *text = out.str();
    return true;
}

void WriteWhole(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) Die("cannot write " + path.string());
}

// ---------------------------------------------------------------- files

struct FileEntry {
    bool folder = false;
    uintmax_t size = 0;
    uint64_t hash = 0;
    uint64_t inode = 0;
};

uint64_t HashFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Die("cannot read " + path.string());
    uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            hash ^= static_cast<unsigned char>(chunk[i]);
            hash *= 0x100000001b3ull;
        }
    }
    if (in.bad()) Die("cannot read " + path.string());
    return hash;
}

// Paths relative to MACHINE/drives, '/' between names.
std::map<std::string, FileEntry> ScanDrives(const fs::path& machine) {
    std::map<std::string, FileEntry> entries;
    const fs::path drives = machine / "drives";
    std::error_code code;
    if (!fs::is_directory(drives, code)) return entries;
    fs::recursive_directory_iterator it(drives, fs::directory_options::none, code), end;
    for (; !code && it != end; it.increment(code)) {
        const fs::file_status status = it->symlink_status(code);
        if (code) break;
        FileEntry entry;
        if (fs::is_directory(status)) {
            entry.folder = true;
        } else if (fs::is_regular_file(status)) {
            entry.size = it->file_size(code);
            if (code) break;
            entry.hash = HashFile(it->path());
        } else {
            continue;
        }
        struct stat info;
        if (lstat(it->path().c_str(), &info) == 0) entry.inode = static_cast<uint64_t>(info.st_ino);
        entries[it->path().lexically_relative(drives).generic_string()] = entry;
    }
    if (code) Die("cannot read " + drives.string() + ": " + code.message());
    return entries;
}

// Names may hold any byte but '/' and NUL: tabs, line ends and '%' are escaped.
std::string EscapePath(const std::string& path) {
    std::string out;
    for (char ch : path) {
        if (ch == '%' || ch == '\t' || ch == '\n' || ch == '\r') {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(ch));
            out += code;
        } else {
            out += ch;
        }
    }
    return out;
}

std::string UnescapePath(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string ManifestText(const std::map<std::string, FileEntry>& entries) {
    std::string text;
    char line[128];
    for (const auto& [path, entry] : entries) {
        std::snprintf(line, sizeof line, "%c\t%ju\t%016llx\t%llu\t", entry.folder ? 'D' : 'F', entry.size,
                      static_cast<unsigned long long>(entry.hash), static_cast<unsigned long long>(entry.inode));
        text += line + EscapePath(path) + "\n";
    }
    return text;
}

std::map<std::string, FileEntry> ReadManifest(const fs::path& path) {
    std::string text;
    if (!ReadWhole(path, &text, kMaxRegistryBytes)) Die("cannot read " + path.string());
    std::map<std::string, FileEntry> entries;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::vector<std::string> fields;
        size_t start = 0;
        for (int i = 0; i < 4; ++i) {
            size_t tab = line.find('\t', start);
            if (tab == std::string::npos) Die(path.string() + ": line " + std::to_string(number) + " is not readable");
            fields.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        FileEntry entry;
        try {
            entry.folder = fields[0] == "D";
            entry.size = std::stoull(fields[1]);
            entry.hash = std::stoull(fields[2], nullptr, 16);
            entry.inode = std::stoull(fields[3]);
        } catch (const std::exception&) {
            Die(path.string() + ": line " + std::to_string(number) + " is not readable");
        }
        entries[UnescapePath(line.substr(start))] = entry;
    }
    return entries;
}

// "C/WINNT/SYSTEM32" is C:\WINNT\SYSTEM32.
std::string WindowsPath(const std::string& relative) {
    std::string path = relative.substr(0, 1) + ":";
    std::string rest = relative.size() > 1 ? relative.substr(1) : "\\";
    std::replace(rest.begin(), rest.end(), '/', '\\');
    return path + rest;
}

// ---------------------------------------------------------------- registry

struct FlatValue {
    std::string keyPath;  // as written, without the root
    reg::Value value;
};

std::string Lower(std::string text) {
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return text;
}

struct FlatRegistry {
    std::vector<std::string> keys;               // in file order
    std::map<std::string, std::string> keyNames;  // lower-case path -> path
    std::vector<FlatValue> values;               // in file order
    std::map<std::string, size_t> valueIndex;    // lower-case "path\nname" -> index
};

void Flatten(const reg::Key& key, const std::string& path, FlatRegistry* flat) {
    if (!path.empty()) {
        flat->keys.push_back(path);
        flat->keyNames[Lower(path)] = path;
    }
    for (const reg::Value& value : key.values) {
        flat->valueIndex[Lower(path) + "\n" + Lower(value.name)] = flat->values.size();
        flat->values.push_back({path, value});
    }
    std::vector<const reg::Key*> subkeys;
    for (const reg::Key& subkey : key.subkeys) subkeys.push_back(&subkey);
    std::sort(subkeys.begin(), subkeys.end(), [](const reg::Key* a, const reg::Key* b) {
        return Lower(a->name) < Lower(b->name);
    });
    for (const reg::Key* subkey : subkeys) Flatten(*subkey, path.empty() ? subkey->name : path + "\\" + subkey->name, flat);
}

reg::Key ReadRegistry(const fs::path& folder) {
    reg::Key root;
    std::string error;
    if (!standin::ReadMachineRegistry(folder.string(), &root, &error)) Die(error);
    return root;
}

FlatRegistry LoadRegistry(const fs::path& folder) {
    FlatRegistry flat;
    Flatten(ReadRegistry(folder), "", &flat);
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

std::string Shown(const reg::Value& value) {
    const std::string& data = value.data;
    if (value.type == REG_SZ && !data.empty() && data.back() == '\0' &&
        data.find('\0') == data.size() - 1)
        return Quoted(data.substr(0, data.size() - 1));
    if (value.type == REG_DWORD && data.size() == 4) {
        uint32_t number = static_cast<unsigned char>(data[0]) | static_cast<unsigned char>(data[1]) << 8 |
                          static_cast<unsigned char>(data[2]) << 16 |
                          static_cast<uint32_t>(static_cast<unsigned char>(data[3])) << 24;
        char text[40];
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

// A section with its lines; nothing at all when there are none.
bool Section(const char* title, const std::vector<std::string>& lines) {
    if (lines.empty()) return false;
    std::printf("  %s:\n", title);
    for (const std::string& line : lines) std::printf("    %s\n", line.c_str());
    return true;
}

// Lines grouped under their key: "[key]" once, then its values.
std::vector<std::string> GroupByKey(const std::vector<std::pair<std::string, std::string>>& items) {
    std::vector<std::string> lines;
    std::string current;
    bool first = true;
    for (const auto& [key, line] : items) {
        if (first || Lower(key) != Lower(current)) {
            lines.push_back("[HKLM\\" + key + "]");
            current = key;
            first = false;
        }
        lines.push_back("  " + line);
    }
    return lines;
}

std::vector<std::string> RestartLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::string text;
    std::error_code code;
    if (!fs::exists(path, code)) return lines;
    if (!ReadWhole(path, &text, kMaxRegistryBytes)) Die("cannot read " + path.string());
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

int Compare(const fs::path& snapshot, const fs::path& machine) {
    const FlatRegistry before = LoadRegistry(snapshot);
    const FlatRegistry after = LoadRegistry(machine);

    std::vector<std::string> keysAdded, keysRemoved;
    for (const std::string& key : after.keys)
        if (!before.keyNames.count(Lower(key))) keysAdded.push_back("HKLM\\" + key);
    for (const std::string& key : before.keys)
        if (!after.keyNames.count(Lower(key))) keysRemoved.push_back("HKLM\\" + key);

    std::vector<std::pair<std::string, std::string>> added, changed, removed;
    for (const FlatValue& now : after.values) {
        auto found = before.valueIndex.find(Lower(now.keyPath) + "\n" + Lower(now.value.name));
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
        if (!after.valueIndex.count(Lower(was.keyPath) + "\n" + Lower(was.value.name)))
            removed.push_back({was.keyPath, ValueName(was.value.name) + " = " + Shown(was.value)});

    const std::map<std::string, FileEntry> filesBefore = ReadManifest(snapshot / "files.txt");
    const std::map<std::string, FileEntry> filesAfter = ScanDrives(machine);
    std::vector<std::string> written, deleted, foldersMade, foldersRemoved;
    for (const auto& [path, entry] : filesAfter) {
        auto found = filesBefore.find(path);
        const bool existed = found != filesBefore.end() && found->second.folder == entry.folder;
        if (entry.folder) {
            if (!existed) foldersMade.push_back(WindowsPath(path));
            continue;
        }
        const std::string size = std::to_string(entry.size) + " bytes";
        if (!existed)
            written.push_back(WindowsPath(path) + "  (new, " + size + ")");
        else if (found->second.hash != entry.hash || found->second.size != entry.size)
            written.push_back(WindowsPath(path) + "  (changed, " + size + ")");
        else if (found->second.inode != entry.inode)
            written.push_back(WindowsPath(path) + "  (written again, the same " + size + ")");
    }
    for (const auto& [path, entry] : filesBefore) {
        auto found = filesAfter.find(path);
        if (found != filesAfter.end() && found->second.folder == entry.folder) continue;
        (entry.folder ? foldersRemoved : deleted).push_back(WindowsPath(path));
    }

    const std::vector<std::string> restartsBefore = RestartLines(snapshot / "restart");
    const std::vector<std::string> restartsAfter = RestartLines(machine / "restart");

    std::printf("What this run changed on the simulated machine %s:\n", machine.string().c_str());
    bool any = false;
    any |= Section("Registry keys added", keysAdded);
    any |= Section("Registry values added", GroupByKey(added));
    any |= Section("Registry values changed", GroupByKey(changed));
    any |= Section("Registry values removed", GroupByKey(removed));
    any |= Section("Registry keys removed", keysRemoved);
    any |= Section("Folders made", foldersMade);
    any |= Section("Files written", written);
    any |= Section("Files deleted", deleted);
    any |= Section("Folders removed", foldersRemoved);
    if (!any) std::printf("  Registry and drives: no change\n");
    if (restartsAfter.size() > restartsBefore.size()) {
        std::printf("  Restart: requested (");
        for (size_t i = restartsBefore.size(); i < restartsAfter.size(); ++i)
            std::printf("%s%s", i > restartsBefore.size() ? "; " : "", restartsAfter[i].c_str());
        std::printf("); recorded on the simulated machine, the host is not restarted\n");
    } else {
        std::printf("  Restart: not requested\n");
    }
    return 0;
}

int Snapshot(const fs::path& machine, const fs::path& snapshot) {
    std::error_code code;
    if (!fs::is_directory(machine, code)) Die("no simulated machine at " + machine.string());
    fs::create_directories(snapshot, code);
    if (code) Die("cannot create " + snapshot.string() + ": " + code.message());
    std::string text;
    if (fs::exists(machine / "restart", code)) {
        if (!ReadWhole(machine / "restart", &text, kMaxRegistryBytes)) Die("cannot read " + (machine / "restart").string());
        WriteWhole(snapshot / "restart", text);
    }
    // Read now, so that a corrupt registry is told before the run, not after.
    WriteWhole(snapshot / "registry.reg", reg::Write(ReadRegistry(machine)));
    WriteWhole(snapshot / "files.txt", ManifestText(ScanDrives(machine)));
    return 0;
}

std::string Count(size_t number, const char* what) {
    return std::to_string(number) + " " + what;
}

int Import(const std::string& machine, const std::string& diskette, const std::string& file) {
    standin::ImportSummary summary;
    std::string error;
    if (!standin::CreateImportedMachine(machine, diskette, file, &summary, &error)) Die(error);
    const reg::ImportCounts& counts = summary.counts;
    std::printf("HKEY_LOCAL_MACHINE of %s: %s and %s.\n", file.c_str(), Count(counts.keys, "keys").c_str(),
                Count(counts.values, "values").c_str());
    std::vector<std::string> leftOut;
    if (counts.otherRootKeys || counts.otherRootValues)
        leftOut.push_back(Count(counts.otherRootKeys, "keys") + " and " + Count(counts.otherRootValues, "values") +
                          " of other roots (HKEY_CURRENT_USER, HKEY_USERS, ...)");
    if (counts.keysNotInCodePage)
        leftOut.push_back(Count(counts.keysNotInCodePage, "keys") +
                          " whose names code page 1252 cannot hold, with their values");
    if (counts.valuesNotInCodePage)
        leftOut.push_back(Count(counts.valuesNotInCodePage, "values") +
                          " whose names or text code page 1252 cannot hold (or under such keys)");
    if (counts.valuesTooLarge) leftOut.push_back(Count(counts.valuesTooLarge, "values") + " larger than 1 MB");
    if (leftOut.empty()) std::printf("Left out: nothing.\n");
    for (const std::string& line : leftOut) std::printf("Left out: %s.\n", line.c_str());
    std::printf("Windows directory: %s%s\n", summary.windowsDirectory.c_str(),
                summary.systemRootFromExport ? "" : " (the export has no SystemRoot: the fresh machine's)");
    if (summary.commonPrograms.empty())
        std::printf("Common Programs: not a folder of a drive; left as the export has it\n");
    else
        std::printf("Common Programs: %s%s\n", summary.commonPrograms.c_str(),
                    summary.commonProgramsFromExport ? "" : " (the export has none: the fresh machine's)");
    return 0;
}

void Usage() {
    std::fprintf(stderr,
                 "usage: machine_report create MACHINE DISKETTE [--import FILE.reg]\n"
                 "       machine_report snapshot MACHINE SNAPSHOT\n"
                 "       machine_report compare SNAPSHOT MACHINE\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "create" && std::string(argv[4]) == "--import")
        return Import(argv[2], argv[3], argv[5]);
    if (argc != 4) {
        Usage();
        return 2;
    }
    const std::string verb = argv[1];
    if (verb == "create") {
        std::string error;
        if (!standin::CreateFreshMachine(argv[2], argv[3], &error)) Die(error);
        return 0;
    }
    if (verb == "snapshot") return Snapshot(argv[2], argv[3]);
    if (verb == "compare") return Compare(argv[2], argv[3]);
    Usage();
    return 2;
}
