// Process-wide state of the stand-in: the machine it acts on, the current
// directory, the last error and the failures a test has switched on.
#include "standin.h"
#include "machine_code_page.h"

#include <cstdio>
#include <cstdlib>
#include <set>

namespace standin {
namespace {

std::string g_machineRoot;
std::string g_currentDirectory = "A:\\";
std::set<std::string> g_failing;
std::set<std::string> g_poses;
std::string g_programPath = kDefaultProgramPath;
thread_local DWORD g_lastError = ERROR_SUCCESS;

}  // namespace

void SetMachineRoot(const std::string& hostFolder) {
    g_machineRoot = hostFolder;
    ForgetMachineCodePage();
}

const std::string& MachineRoot() {
    if (g_machineRoot.empty()) Fatal("no simulated machine has been chosen");
    return g_machineRoot;
}

void SetCurrentDirectory(const std::string& windowsPath) { g_currentDirectory = windowsPath; }
const std::string& CurrentDirectory() { return g_currentDirectory; }

void SetFailing(const std::string& call, bool failing) {
    if (failing)
        g_failing.insert(call);
    else
        g_failing.erase(call);
}

bool IsFailing(const char* call) { return g_failing.count(call) != 0; }

void SetProgramPath(const std::string& windowsPath) { g_programPath = windowsPath; }
const std::string& ProgramPath() { return g_programPath; }

namespace {

// Each name of a comma-separated list in the environment variable, blanks left out.
template <typename Take>
void ForEachListed(const char* variable, Take take) {
    const char* list = std::getenv(variable);
    if (!list) return;
    std::string name;
    for (const char* p = list;; ++p) {
        if (*p == ',' || *p == '\0') {
            if (!name.empty()) take(name);
            name.clear();
            if (*p == '\0') break;
        } else if (*p != ' ') {
            name += *p;
        }
    }
}

}  // namespace

void LoadFailuresFromEnvironment() {
    ForEachListed("STANDIN_FAIL", [](const std::string& name) { SetFailing(name, true); });
}

void SetPosing(const std::string& pose, bool posing) {
    if (posing)
        g_poses.insert(pose);
    else
        g_poses.erase(pose);
}

bool IsPosing(const char* pose) { return g_poses.count(pose) != 0; }

void LoadPosesFromEnvironment() {
    ForEachListed("STANDIN_POSE", [](const std::string& name) {
        if (name != kPose64BitWindows && name != kPoseStandardUser) Fatal("STANDIN_POSE: no pose " + name);
        SetPosing(name, true);
    });
}

[[noreturn]] void Fatal(const std::string& message) {
    std::fprintf(stderr, "setup stand-in: %s\n", message.c_str());
    std::fflush(stderr);
    std::exit(3);
}

}  // namespace standin

extern "C" {

DWORD WINAPI GetLastError(void) { return standin::g_lastError; }
VOID WINAPI SetLastError(DWORD error) { standin::g_lastError = error; }

}  // extern "C"
