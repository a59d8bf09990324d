// The entry point of SETUP.EXE, which links no C runtime: it hands WinMain
// what the runtime's start-up code would and ends the process with its result.
#include <windows.h>

extern "C" void __cdecl SetupEntry(void)
{
    ExitProcess((UINT)WinMain(GetModuleHandleA(NULL), NULL, GetCommandLineA(), SW_SHOWDEFAULT));
}
