// What the process learns of itself and of its system: its program's file,
// the error mode, the KERNEL32 functions it may look up, whether it runs
// under WoW64, and the ANSI code page its A calls convert through.
#include "ascii.h"
#include "machine_code_page.h"
#include "standin.h"

#include <cstring>

namespace standin {
namespace {

UINT g_errorMode = 0;

// The image bases of the program and of KERNEL32; never dereferenced.
HMODULE const kProgramModule = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x00400000));
HMODULE const kKernel32Module = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x7c800000));

BOOL WINAPI IsWow64ProcessOf64BitWindows(HANDLE process, PBOOL wow64) {
    if (process != GetCurrentProcess() || !wow64) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *wow64 = TRUE;
    return TRUE;
}

}  // namespace

HMODULE ProgramModule() { return kProgramModule; }
HMODULE Kernel32Module() { return kKernel32Module; }

}  // namespace standin

extern "C" {

// SEM_FAILCRITICALERRORS asks for what the stand-in always does: a drive
// without its disk fails the call, with no box.
UINT WINAPI SetErrorMode(UINT mode) {
    const UINT previous = standin::g_errorMode;
    standin::g_errorMode = mode;
    return previous;
}

// The machine's code page, as its registry names it (machine_code_page.h).
UINT WINAPI GetACP(void) { return standin::MachineCodePage(); }

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    if (module && module != standin::ProgramModule()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (standin::IsFailing("GetModuleFileNameA")) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    const std::string& path = standin::ProgramPath();
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Cut short, the name keeps its NUL and the result is the buffer's size,
    // as from Windows Vista on.
    if (path.size() >= size) {
        std::memcpy(fileName, path.data(), size - 1);
        fileName[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

// Only KERNEL32's IsWow64Process is known, and only on a 64-bit Windows:
// Windows NT 4.0 has no such function.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
    if (module != standin::Kernel32Module()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (procName && !IS_INTRESOURCE(procName) && std::strcmp(procName, "IsWow64Process") == 0 &&
        standin::IsPosing(standin::kPose64BitWindows))
        return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)(void)>(&standin::IsWow64ProcessOf64BitWindows));
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

}  // extern "C"
