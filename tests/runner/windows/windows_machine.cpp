// The Wine machine: its paths and drives, the folders and files read from
// them, the registry as mirrored, and the session-end stand-in's restart log.
#include "machine_state.h"
#include "windows_shared.h"
#include "windows_targets.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// Adds the folders and files below a folder of the machine, without going
// into links: a reparse point is a folder whose content is not its own.
void ReadFolder(const std::string& folder, const std::set<std::string>& left, bool withBytes, MachineState* state) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    std::vector<std::string> folders;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        FileState file;
        file.path = folder + "\\" + name;
        if (left.count(FoldedName(file.path))) continue;
        file.folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (file.folder) {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) folders.push_back(file.path);
        } else {
            file.readOnly = (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
            file.size = static_cast<uint64_t>(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
            file.time = static_cast<int64_t>(static_cast<uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32 |
                                             found.ftLastWriteTime.dwLowDateTime);
            std::string error;
            if (withBytes && file.size <= kKeptFileSize && ReadHostFile(file.path, &file.bytes, &error))
                file.haveBytes = true;
        }
        state->AddRead(std::move(file));
    } while (FindNextFileA(search, &found));
    FindClose(search);
    for (const std::string& inner : folders) ReadFolder(inner, left, withBytes, state);
}

class WindowsMachine : public Machine {
public:
    explicit WindowsMachine(std::string disk) : disk_(std::move(disk)) {
        char directory[MAX_PATH] = "";
        UINT length = GetWindowsDirectoryA(directory, MAX_PATH);
        if (length > 0 && length < MAX_PATH) windows_ = directory;
        programs_ = ReadCommonPrograms();
    }

    std::string ExpandPath(const std::string& path) override {
        const std::pair<const char*, const std::string*> variables[] = {
            {"%WINDIR%", &windows_}, {"%PROGRAMS%", &programs_}, {"%DISK%", &disk_}};
        for (const auto& [name, value] : variables) {
            size_t length = std::strlen(name);
            if (path.size() >= length && lstrcmpiA(path.substr(0, length).c_str(), name) == 0)
                return *value + path.substr(length);
        }
        return path;
    }

    // The runner runs on the machine itself: its paths are the machine's.
    bool HostPath(const std::string& windowsPath, std::string* hostPath, std::string* error) override {
        if (windowsPath.empty() || windowsPath.size() >= MAX_PATH || windowsPath.find('%') != std::string::npos) {
            *error = "not a path of the machine";
            return false;
        }
        *hostPath = windowsPath;
        return true;
    }

    int RestartRequests() override {
        // ExitWindowsEx returns once it has started the session's end, as on
        // Windows: the stand-in may still be writing its record.
        WaitForSessionEnds(5000);
        std::ifstream in(SessionEndLogPath(), std::ios::binary);
        int count = 0;
        std::string line;
        while (std::getline(in, line))
            if (IsRestartRequest(line)) ++count;
        return count;
    }

    // Drive C: and the diskette's. The session-end stand-in's record and the
    // hook's record of texts are the runner's, not the machine's: they are
    // left out. So are the keys that
    // Wine's display driver and device manager write again whenever a
    // program opens a desktop (display and monitor classes, device
    // interfaces, a counter of their changes): the setup neither reads nor
    // writes them, and they change between any two looks.
    bool ReadWhole(MachineState* state, bool withBytes, std::string* error) override {
        *state = MachineState();
        if (!ReadMirroredRegistry(state, error)) return false;
        static const char* const kSystemsOwn[] = {"CONTROL\\CLASS", "CONTROL\\DEVICECLASSES", "CONTROL\\VIDEO",
                                                  "CONTROL\\SERVICECURRENT", "HARDWARE PROFILES", "ENUM"};
        for (auto key = state->keys.begin(); key != state->keys.end();) {
            bool own = key->first.compare(0, 9, "HARDWARE\\") == 0;
            for (const char* controlSet : {"SYSTEM\\CURRENTCONTROLSET\\", "SYSTEM\\CONTROLSET001\\"})
                for (const char* below : kSystemsOwn) {
                    const std::string tree = std::string(controlSet) + below;
                    own = own || key->first == tree || key->first.compare(0, tree.size() + 1, tree + "\\") == 0;
                }
            key = own ? state->keys.erase(key) : std::next(key);
        }
        const std::set<std::string> left = {FoldedName(SessionEndLogPath()), FoldedName(ProgramTextsPath())};
        for (const std::string& drive : {std::string("C:"), disk_}) ReadFolder(drive, left, withBytes, state);
        return true;
    }

    // The machine is read whole: Windows keeps no record of what changes.
    bool Snapshot(MachineState* state, std::string* error) override { return ReadWhole(state, false, error); }
    bool ReadToCompare(MachineState*, MachineState* actual, std::string* error) override {
        return ReadWhole(actual, false, error);
    }
    void WillChange(const std::string&, bool) override {}

private:
    static bool SessionEndRunning() {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE) return false;
        PROCESSENTRY32 entry = {};
        entry.dwSize = sizeof(entry);
        bool running = false;
        for (BOOL more = Process32First(snapshot, &entry); more && !running; more = Process32Next(snapshot, &entry))
            running = lstrcmpiA(entry.szExeFile, "wineboot.exe") == 0;
        CloseHandle(snapshot);
        return running;
    }

    static void WaitForSessionEnds(DWORD timeoutMs) {
        const DWORD start = GetTickCount();
        while (SessionEndRunning() && GetTickCount() - start < timeoutMs) Sleep(10);
    }

    // The "Common Programs" folder of the machine as it was made, read
    // before a scenario changes it.
    static std::string ReadCommonPrograms() {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                          0, KEY_READ, &key) != ERROR_SUCCESS)
            return "";
        char value[MAX_PATH + 1] = "";
        DWORD size = MAX_PATH, type = 0;
        LSTATUS status =
            RegQueryValueExA(key, "Common Programs", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS || type != REG_SZ) return "";
        value[std::min<DWORD>(size, MAX_PATH)] = '\0';
        return value;
    }

    std::string disk_, windows_, programs_;
};

}  // namespace

namespace {

std::string InWindowsDirectory(const char* name) {
    char directory[MAX_PATH] = "";
    UINT length = GetWindowsDirectoryA(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return "";
    return std::string(directory) + "\\" + name;
}

}  // namespace

std::string SessionEndLogPath() { return InWindowsDirectory("session-end.log"); }
std::string ProgramTextsPath() { return InWindowsDirectory("scenario-texts.log"); }

// Wine asks for a shut-down with --shutdown; --end-session alone, or --kill
// when forced, ends the session for a restart.
bool IsRestartRequest(const std::string& arguments) {
    std::istringstream words(arguments);
    bool ends = false, shutdown = false;
    std::string word;
    while (words >> word) {
        if (word == "--end-session" || word == "--kill") ends = true;
        if (word == "--shutdown") shutdown = true;
    }
    return ends && !shutdown;
}

bool ReadHostFile(const std::string& path, std::string* bytes, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    if (!in || in.bad()) {
        bytes->clear();
        *error = "cannot read " + path;
        return false;
    }
    *bytes = text.str();
    return true;
}

namespace {

// The attributes of a file, not a folder.
bool FileAttributes(const std::string& path, DWORD* attributes, std::string* error) {
    *attributes = GetFileAttributesA(path.c_str());
    if (*attributes == INVALID_FILE_ATTRIBUTES) {
        *error = "cannot read the attributes of " + path + ": error " + std::to_string(GetLastError());
        return false;
    }
    if (*attributes & FILE_ATTRIBUTE_DIRECTORY) {
        *error = path + " is not a file";
        return false;
    }
    return true;
}

}  // namespace

bool ReadHostReadOnly(const std::string& path, bool* readOnly, std::string* error) {
    DWORD attributes = 0;
    if (!FileAttributes(path, &attributes, error)) return false;
    *readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    return true;
}

bool SetHostReadOnly(const std::string& path, bool readOnly, std::string* error) {
    DWORD attributes = 0;
    if (!FileAttributes(path, &attributes, error)) return false;
    attributes = readOnly ? attributes | FILE_ATTRIBUTE_READONLY : attributes & ~FILE_ATTRIBUTE_READONLY;
    // No attribute left is said as FILE_ATTRIBUTE_NORMAL.
    if (SetFileAttributesA(path.c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL)) return true;
    *error = "cannot change the attributes of " + path + ": error " + std::to_string(GetLastError());
    return false;
}

std::unique_ptr<Machine> MakeWindowsMachine(const std::string& disk) {
    return std::make_unique<WindowsMachine>(disk);
}
