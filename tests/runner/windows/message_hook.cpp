// scenario_hook.dll: the runner's WH_GETMESSAGE hook, loaded into SETUP.EXE by
// the system when the runner hooks the program's thread. See hook_protocol.h.
#include "hook_protocol.h"

#include <windows.h>

namespace {

UINT g_requestMessage;
HANDLE g_doneEvent;
HANDLE g_holdTimersEvent;
bool g_firstTimerSeen;

// Whether the runner holds the program's timer ticks now.
bool TimersHeld() {
    if (!g_holdTimersEvent) {
        char name[64];
        wsprintfA(name, "%s%lu", SCENARIO_HOLD_TIMERS_EVENT_PREFIX, GetCurrentProcessId());
        g_holdTimersEvent = OpenEventA(SYNCHRONIZE, FALSE, name);
    }
    return g_holdTimersEvent && WaitForSingleObject(g_holdTimersEvent, 0) == WAIT_OBJECT_0;
}

// The folder of SCENARIO_SHOTS, or false when it is not set.
bool ShotsFolder(char* folder, DWORD size) {
    DWORD length = GetEnvironmentVariableA(SCENARIO_SHOTS_VARIABLE, folder, size);
    return length > 0 && length < size;
}

bool WriteAll(HANDLE file, const void* data, DWORD size) {
    DWORD written = 0;
    return WriteFile(file, data, size, &written, nullptr) && written == size;
}

// Paints what is pending, then writes the window with its frame as a
// 24-bit bottom-up BMP file.
bool CaptureWindow(HWND window, const char* path) {
    RECT rect;
    if (!IsWindow(window) || !GetWindowRect(window, &rect)) return false;
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return false;

    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    info.biSizeImage = stride * static_cast<DWORD>(height);

    HDC windowDc = GetWindowDC(window);
    HDC memoryDc = CreateCompatibleDC(windowDc);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(windowDc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits,
                                      nullptr, 0);
    bool ok = false;
    if (memoryDc && bitmap && bits) {
        HGDIOBJ previous = SelectObject(memoryDc, bitmap);
        ok = BitBlt(memoryDc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY) != FALSE;
        GdiFlush();
        SelectObject(memoryDc, previous);
    }
    if (ok) {
        BITMAPFILEHEADER header = {};
        header.bfType = 0x4D42;  // "BM"
        header.bfOffBits = sizeof(header) + sizeof(info);
        header.bfSize = header.bfOffBits + info.biSizeImage;
        HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ok = file != INVALID_HANDLE_VALUE && WriteAll(file, &header, sizeof(header)) &&
             WriteAll(file, &info, sizeof(info)) && WriteAll(file, bits, info.biSizeImage);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    if (bitmap) DeleteObject(bitmap);
    if (memoryDc) DeleteDC(memoryDc);
    ReleaseDC(window, windowDc);
    return ok;
}

void CaptureIntoShots(HWND window, const char* name) {
    char folder[MAX_PATH];
    char path[MAX_PATH + 64];
    if (!ShotsFolder(folder, sizeof(folder))) return;
    wsprintfA(path, "%s\\%s.bmp", folder, name);
    CaptureWindow(window, path);
}

void Answer() {
    if (!g_doneEvent) {
        char name[64];
        wsprintfA(name, "%s%lu", SCENARIO_DONE_EVENT_PREFIX, GetCurrentProcessId());
        g_doneEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    }
    if (g_doneEvent) SetEvent(g_doneEvent);
}

// CopyFileA cut short: the first half of the source over the destination,
// then the error of a full disk.
BOOL WINAPI CopyFileCutShort(LPCSTR source, LPCSTR destination, BOOL failIfExists) {
    HANDLE in = CreateFileA(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
    if (in == INVALID_HANDLE_VALUE) return FALSE;
    HANDLE out = CreateFileA(destination, GENERIC_WRITE, 0, nullptr, failIfExists ? CREATE_NEW : CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        CloseHandle(in);
        SetLastError(error);
        return FALSE;
    }
    DWORD left = GetFileSize(in, nullptr) / 2;
    char chunk[4096];
    while (left > 0) {
        DWORD got = 0;
        if (!ReadFile(in, chunk, left < sizeof(chunk) ? left : sizeof(chunk), &got, nullptr) || got == 0) break;
        if (!WriteAll(out, chunk, got)) break;
        left -= got;
    }
    CloseHandle(out);
    CloseHandle(in);
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

// Points the program's import of CopyFileA at CopyFileCutShort: every entry
// of its import address tables that holds CopyFileA's address.
void CutTheProgramsCopiesShort() {
    BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    const FARPROC copy = GetProcAddress(GetModuleHandleA("kernel32.dll"), "CopyFileA");
    if (!base || !copy) return;
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports.VirtualAddress) return;
    for (const IMAGE_IMPORT_DESCRIPTOR* library =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name; ++library) {
        for (IMAGE_THUNK_DATA* entry = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
             entry->u1.Function; ++entry) {
            if (entry->u1.Function != reinterpret_cast<ULONG_PTR>(copy)) continue;
            DWORD protection = 0;
            if (!VirtualProtect(&entry->u1.Function, sizeof(entry->u1.Function), PAGE_READWRITE, &protection))
                continue;
            entry->u1.Function = reinterpret_cast<ULONG_PTR>(&CopyFileCutShort);
            VirtualProtect(&entry->u1.Function, sizeof(entry->u1.Function), protection, &protection);
        }
    }
}

// Appends "PAGE ID TEXT" to the SCENARIO_TEXTS file for a control about to
// take newText, when that changes its text.
void NoteEarlierText(HWND page, HWND control, LPCSTR newText) {
    static char path[MAX_PATH];
    if (!path[0]) {
        const DWORD length = GetEnvironmentVariableA(SCENARIO_TEXTS_VARIABLE, path, sizeof(path));
        if (length == 0 || length >= sizeof(path)) path[0] = '\0';
    }
    char earlier[512];
    if (!path[0] || !newText) return;
    GetWindowTextA(control, earlier, sizeof(earlier));
    if (lstrcmpA(earlier, newText) == 0) return;
    char line[600];
    int length = wsprintfA(line, "%08lx %d ", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(page)),
                           GetDlgCtrlID(control));
    for (const char* c = earlier; *c && length < static_cast<int>(sizeof(line)) - 2; ++c)
        line[length++] = (*c == '\r' || *c == '\n') ? ' ' : *c;
    line[length++] = '\n';
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    WriteAll(file, line, static_cast<DWORD>(length));
    CloseHandle(file);
}

}  // namespace

// Loaded into the runner too, whose environment never asks for this.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    char value[4];
    if (reason == DLL_PROCESS_ATTACH &&
        GetEnvironmentVariableA(SCENARIO_CUT_COPIES_VARIABLE, value, sizeof(value)) == 1 && value[0] == '1')
        CutTheProgramsCopiesShort();
    return TRUE;
}

extern "C" __declspec(dllexport) LRESULT CALLBACK ScenarioMessageHook(int code, WPARAM removed, LPARAM data) {
    if (code == HC_ACTION && removed == PM_REMOVE) {
        MSG* message = reinterpret_cast<MSG*>(data);
        if (!g_requestMessage) g_requestMessage = RegisterWindowMessageA(SCENARIO_REQUEST_MESSAGE);
        if (message->message == g_requestMessage && !message->hwnd) {
            if (message->wParam > 0) {
                char name[32];
                wsprintfA(name, "capture-%u", static_cast<unsigned>(message->wParam));
                CaptureIntoShots(reinterpret_cast<HWND>(message->lParam), name);
            }
            message->message = WM_NULL;
            message->wParam = 0;
            message->lParam = 0;
            Answer();
        } else if (message->message == WM_TIMER && TimersHeld()) {
            message->message = WM_NULL;
            message->wParam = 0;
            message->lParam = 0;
        } else if (message->message == WM_TIMER && !g_firstTimerSeen && message->hwnd) {
            g_firstTimerSeen = true;
            CaptureIntoShots(GetAncestor(message->hwnd, GA_ROOT), "first-timer");
        }
    }
    return CallNextHookEx(nullptr, code, removed, data);
}

extern "C" __declspec(dllexport) LRESULT CALLBACK ScenarioTextHook(int code, WPARAM sentByThread, LPARAM data) {
    if (code == HC_ACTION) {
        const CWPSTRUCT* sent = reinterpret_cast<const CWPSTRUCT*>(data);
        HWND page = sent->message == WM_SETTEXT ? GetParent(sent->hwnd) : nullptr;
        if (page) NoteEarlierText(page, sent->hwnd, reinterpret_cast<LPCSTR>(sent->lParam));
    }
    return CallNextHookEx(nullptr, code, sentByThread, data);
}
