// The import of a regedit export of a whole machine into HKEY_LOCAL_MACHINE.
#ifndef STANDIN_REGISTRY_IMPORT_H
#define STANDIN_REGISTRY_IMPORT_H

#include "regedit4_format.h"
#include "registry_tree.h"

#include <cstddef>
#include <string_view>

namespace standin::regedit4 {

// What an import of a regedit export left out, by reason.
struct ImportCounts {
    size_t keys = 0;    // keys of HKEY_LOCAL_MACHINE kept
    size_t values = 0;  // values kept
    size_t otherRootKeys = 0;    // keys of HKEY_CURRENT_USER, HKEY_USERS, ...
    size_t otherRootValues = 0;  // and their values
    size_t keysNotInCodePage = 0;    // key names code page 1252 cannot hold,
    size_t valuesNotInCodePage = 0;  // with their values; values whose name or text it cannot hold
    size_t valuesTooLarge = 0;       // over kMaxValueSize
};

// Reads a regedit export of a whole machine: "REGEDIT4" (ANSI text, kept as
// it is) or "Windows Registry Editor Version 5.00" (UTF-16LE with its byte
// order mark; names and the text of REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ
// become code page 1252, as the ANSI calls read them). *root gets the
// HKEY_LOCAL_MACHINE part; what it cannot hold is counted in *counts.
// Unreadable text fails with its line and reason.
bool ParseExport(std::string_view file, Key* root, ImportCounts* counts, ParseError* error);

}  // namespace standin::regedit4

#endif  // STANDIN_REGISTRY_IMPORT_H
