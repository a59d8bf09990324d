// HKEY_LOCAL_MACHINE in memory, and its REGEDIT4 text form.
//
// The simulated machine keeps its registry in MACHINE/registry.reg as a file
// that regedit can import:
//
//   REGEDIT4
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Vendor]
//   @="default value"
//   "Name"="text"
//   "Count"=dword:0000002a
//   "Blob"=hex:01,02,03
//   "Other"=hex(7):41,00,00
//
// Write() produces CRLF line ends, as regedit does; Parse() accepts CRLF or
// LF. Every value survives Write() and Parse() byte for byte:
//   "text"        only a REG_SZ whose bytes are printable with one final NUL
//   dword:        only a REG_DWORD of exactly 4 bytes
//   hex:          REG_BINARY
//   hex(N):       everything else (N is the type in hex)
// Long hex data is wrapped with ",\" and a continuation line indented by two
// blanks, as regedit does. Names and strings escape '\' and '"' with '\'.
// Every key gets its own section, so empty keys survive; the root gets one
// only when it holds values. Comments (';') are accepted on read and not kept.
//
// Names are matched without regard to ASCII case and keep the case they were
// created with; bytes above 0x7F are compared as they are.
#ifndef STANDIN_REGEDIT4_H
#define STANDIN_REGEDIT4_H

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace standin::regedit4 {

inline constexpr const char* kRootName = "HKEY_LOCAL_MACHINE";
inline constexpr size_t kMaxKeyNameLength = 255;      // one path component
inline constexpr size_t kMaxValueNameLength = 16383;
inline constexpr size_t kMaxDepth = 512;              // levels below the root
inline constexpr size_t kMaxValueSize = 1024 * 1024;  // NT 4 hives hold 1 MB values

struct Value {
    std::string name;  // "" is the key's default value
    DWORD type = REG_NONE;
    std::string data;  // the exact bytes
};

struct Key {
    std::string name;          // "" for the root
    std::vector<Value> values;  // in the order they were created
    std::vector<Key> subkeys;   // any order; written sorted by name
};

bool NamesEqual(std::string_view a, std::string_view b);

Key* FindSubkey(Key* key, std::string_view name);
const Key* FindSubkey(const Key* key, std::string_view name);
Value* FindValue(Key* key, std::string_view name);
const Value* FindValue(const Key* key, std::string_view name);

// Walks path (one name per level) from root; null when a key is missing.
Key* FindPath(Key* root, const std::vector<std::string>& path);
const Key* FindPath(const Key* root, const std::vector<std::string>& path);

// True when the name can stand in the file: no CR or LF. The length limits
// above are the caller's to check.
bool IsWritableName(std::string_view name);

struct ParseError {
    int line = 0;  // 1-based line of the file where the fault was found
    std::string message;
};

// Reads a whole file. On failure *root holds no useful tree and *error says where.
bool Parse(std::string_view text, Key* root, ParseError* error);

// The file text for root.
std::string Write(const Key& root);

}  // namespace standin::regedit4

#endif  // STANDIN_REGEDIT4_H
