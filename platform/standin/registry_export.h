// HKEY_LOCAL_MACHINE written as regedit exports it, for a maintainer to
// compare with the export of the real machine it was made from.
//
// As regedit does, a link key is written as the key it stands for: under
// the link's name, a copy of its target's values and subkeys
// (CurrentControlSet beside ControlSet001), and no "; link" line. A link
// that points nowhere, back to a key being written or from inside another
// link's copy is left out, and so are copies once they would write more
// keys than the tree holds: a registry made to loop or to multiply gives an
// export of bounded size. Importing an export and exporting it again in
// the same format gives the same bytes, in REGEDIT4 where ExactFormat says
// it holds the tree.
#ifndef STANDIN_REGISTRY_EXPORT_H
#define STANDIN_REGISTRY_EXPORT_H

#include "registry_tree.h"

#include <windows.h>

#include <string>

namespace standin::regedit4 {

enum class ExportFormat {
    kRegedit4,  // "REGEDIT4", ANSI text of the machine's code page, as Windows NT 4.0 writes it
    kVersion5,  // "Windows Registry Editor Version 5.00", UTF-16LE with its byte order mark
};

// The bytes of the export file. REGEDIT4 text has names and strings in
// codePage, '?' where it cannot hold a character.
std::string WriteExport(const registry::Key& root, ExportFormat format, UINT codePage);

// REGEDIT4 where its text holds every name and string of the tree exactly
// in codePage (as NT 4.0's regedit writes a machine's registry), else
// version 5.00: a name or a string the code page cannot hold, or a
// string of an odd number of bytes.
ExportFormat ExactFormat(const registry::Key& root, UINT codePage);

}  // namespace standin::regedit4

#endif  // STANDIN_REGISTRY_EXPORT_H
