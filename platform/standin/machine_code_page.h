// The ANSI code page of a machine, as its registry names it: the value
// "ACP" of SYSTEM\CurrentControlSet\Control\Nls\CodePage, a number in a
// REG_SZ ("1251" on a Russian Windows). A fresh machine's is 1252, and so
// is every machine's whose registry names none that converts here
// (code_page.h).
#ifndef STANDIN_MACHINE_CODE_PAGE_H
#define STANDIN_MACHINE_CODE_PAGE_H

#include "registry_tree.h"

#include <windows.h>

#include <string_view>

namespace standin {

inline constexpr const char* kCodePageKey = "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage";

// The code page that the text of an "ACP" value names ("1251": 1 to 5
// digits), or 0 when it names none that converts here.
UINT NamedCodePage(std::string_view digits);

// The code page the registry under root names; *named says whether it names
// one that converts here (else kWesternCodePage is taken).
UINT CodePageOf(const registry::Key& root, bool* named = nullptr);

// The code page of the machine the program runs on, as its registry named
// it when the program first looked: Windows reads it once, at its start.
// (registry_api.cpp, which orders the program's looks at the registry.)
UINT MachineCodePage();

// For SetMachineRoot: another machine's programs look again.
void ForgetMachineCodePage();

}  // namespace standin

#endif  // STANDIN_MACHINE_CODE_PAGE_H
