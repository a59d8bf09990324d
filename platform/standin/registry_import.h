// The import of a regedit export of a whole machine into HKEY_LOCAL_MACHINE.
#ifndef STANDIN_REGISTRY_IMPORT_H
#define STANDIN_REGISTRY_IMPORT_H

#include "regedit4_format.h"
#include "registry_tree.h"
#include "code_page.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace standin::regedit4 {

// How many entries of an export were left out for one reason, and the
// first few of them (kLeftOutExamples) named, as UTF-8 text for a message.
struct LeftOut {
    size_t keys = 0;
    size_t values = 0;
    std::vector<std::string> examples;
};
inline constexpr size_t kLeftOutExamples = 3;

// What an import of a regedit export kept, and what it left out, by reason.
// A key left out takes its values with it; those count as values left out
// for the same reason.
struct ImportCounts {
    size_t keys = 0;    // keys of HKEY_LOCAL_MACHINE kept
    size_t values = 0;  // values kept
    LeftOut otherRoot;      // keys of HKEY_CURRENT_USER, HKEY_USERS, ...
    LeftOut unusableName;   // names the machine's file cannot carry: a NUL in them (CR and LF end a line)
    LeftOut tooLarge;       // values over kMaxValueSize

    // The machine's ANSI code page, as the export names it (machine_code_page.h).
    UINT codePage = kWesternCodePage;
    bool codePageNamed = false;  // the export names one this machine knows

    // The control set the machine runs: SYSTEM\CurrentControlSet is made a
    // link to it, as Windows keeps it, whatever copy of it the export holds.
    std::string currentControlSet;     // "ControlSet001"
    std::string controlSetChoice;      // "" when Select's "Current" names it; else why not, and whence it came
    bool controlSetFromCopy = false;   // the export had only CurrentControlSet: its content became the set
    bool controlSetsDiffered = false;  // the export's CurrentControlSet differed from the set, which is kept
};

// Reads a regedit export of a whole machine as regedit reads it (comments,
// deletions applied in order, the NUL regedit adds to text-typed hex data;
// see regedit4_parser.cpp): "REGEDIT4" (ANSI text of the code page the
// export names) or "Windows Registry Editor Version 5.00" (UTF-16LE with its
// byte order mark, UTF-8 with or without its mark, or ANSI text of the code
// page it names; hex(1), hex(2) and hex(7) data is UTF-16 whatever the
// file's encoding). A file with no mark is UTF-8 when its bytes are. Names
// become UTF-8 and the text of REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ UTF-16,
// as Windows keeps them; a name no ANSI call of the machine can carry is
// kept all the same. *root gets the HKEY_LOCAL_MACHINE part, its control
// sets linked (LinkControlSets); what it cannot hold is counted in *counts.
// A file regedit would not read whole (a line it would skip, a value it
// would drop), or of an encoding regedit does not read, fails with its line
// and reason.
bool ParseExport(std::string_view file, registry::Key* root, ImportCounts* counts, ParseError* error);

// Makes SYSTEM\CurrentControlSet a link to the control set that the value
// "Current" of SYSTEM\Select names. Where it names none the export holds
// (not a REG_DWORD, not 1 to 999, a set the export lacks, the export's
// CurrentControlSet aside), the set is the one "Default" names, else the
// export's first, else ControlSet001; *counts says why. A missing Select is
// made, naming ControlSet001, as on a fresh machine. A CurrentControlSet
// that is a key of its own goes: its content becomes the set when there is
// none, else the set's content is kept and *counts says whether the two
// differed.
void LinkControlSets(registry::Key* root, ImportCounts* counts);

// The lines that tell what an import kept and left out, with the first few
// names of what it left out, for the maintainer who made the machine.
std::vector<std::string> DescribeImport(const ImportCounts& counts, const std::string& exportFile);

}  // namespace standin::regedit4

#endif  // STANDIN_REGISTRY_IMPORT_H
