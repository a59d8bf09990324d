// The registry calls of the stand-in (Reg*A, and the W calls the setup
// makes), over the store of registry_store.h.
//
// As on Windows, the tree keeps names and string data in Unicode
// (registry_tree.h), and the A calls convert through the machine's ANSI
// code page (machine_code_page.h), names and the data of REG_SZ,
// REG_EXPAND_SZ and REG_MULTI_SZ alike. RegSetValueExA and RegSetValueExW
// count a string's NUL in when the caller left it out and the character
// after the data is NUL, as Windows NT does (reading past the data);
// RegQueryValueExA adds a NUL after a string that has none when the buffer
// has room for it, and reports the size of the ANSI text; the W calls take
// and give the stored bytes.
//
// A handle remembers the path of its key, the one path of plain keys that
// leads to it (registry_tree.h): a key opened through a link is its target.
// It fails with ERROR_KEY_DELETED once the key is gone; a key deleted by this
// program and created again stays deleted for the handles that were open on
// it, a key deleted and created again by another program between two calls
// does not.
//
// Link keys, as Windows has them: RegCreateKeyExA with REG_OPTION_CREATE_LINK
// makes one (a key of that name must not exist yet) and returns the link
// itself, which takes no value but its "SymbolicLinkValue" of type REG_LINK;
// RegOpenKeyExA with REG_OPTION_OPEN_LINK opens a last name that is a link
// as the link; any other path through a link reaches its target, which
// RegCreateKeyExA makes when it is missing. RegDeleteKeyA of a link's name
// deletes its target; the link itself goes with RegDeleteKeyA of its own
// handle and no name. RegDeleteTreeA removes the link keys below the key it
// deletes as keys, where Windows would empty their targets.
#include "code_page.h"
#include "machine_code_page.h"
#include "registry_store.h"
#include "regedit4_format.h"
#include "regedit4_parser.h"
#include "standin.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// Marks a live handle of this program ("Key!").
constexpr uint32_t kKeyMagic = 0x4b657921;
constexpr size_t kMaxSubKeyLength = (standin::registry::kMaxKeyNameLength + 1) *
                                    standin::registry::kMaxDepth;

// The generic rights a caller may ask for, which the stand-in's windows.h
// does not declare (the product asks for none).
constexpr REGSAM kGenericRead = 0x80000000;
constexpr REGSAM kGenericWrite = 0x40000000;
constexpr REGSAM kGenericExecute = 0x20000000;
constexpr REGSAM kGenericAll = 0x10000000;
constexpr REGSAM kMaximumAllowed = 0x02000000;
// The standard rights that change a key.
constexpr REGSAM kDelete = 0x00010000;
constexpr REGSAM kWriteDac = 0x00040000;
constexpr REGSAM kWriteOwner = 0x00080000;

}  // namespace

struct StandinKey {
    uint32_t magic = kKeyMagic;
    std::vector<std::string> path;  // below HKEY_LOCAL_MACHINE, as stored, links resolved
    REGSAM access = 0;
    bool deleted = false;     // deleted by this program
    bool linkItself = false;  // the last key of path is a link, opened as such
};

namespace {

using standin::registry::Change;
using standin::registry::Key;
using standin::registry::Value;
using standin::ChangeRegistry;
using standin::WithRegistry;

std::mutex g_mutex;                // guards g_handles, g_cache and orders the calls of one program
std::set<StandinKey*> g_handles;  // the open handles of this program
bool g_codePageRead = false;      // for the machine of MachineRoot()
UINT g_codePage = standin::kWesternCodePage;

// The machine's code page, with g_mutex held: read at the first look.
UINT CodePage() {
    if (g_codePageRead) return g_codePage;
    UINT read = standin::kWesternCodePage;
    const LSTATUS status = WithRegistry([&](const Key& root) -> LSTATUS {
        read = standin::CodePageOf(root);
        return ERROR_SUCCESS;
    });
    // A registry that cannot be read now is looked at again at the next call.
    if (status != ERROR_SUCCESS) return standin::kWesternCodePage;
    g_codePageRead = true;
    g_codePage = read;
    return g_codePage;
}

// ------------------------------------------------------------ handles

// What a handle stands for during one call.
struct Target {
    std::vector<std::string> path;
    REGSAM access = 0;
    bool deleted = false;
    bool linkItself = false;
};

REGSAM MapAccess(REGSAM access) {
    if (access & kGenericAll) access |= KEY_ALL_ACCESS;
    if (access & kMaximumAllowed)
        access |= standin::IsPosing(standin::kPoseStandardUser) ? KEY_READ : KEY_ALL_ACCESS;
    if (access & (kGenericRead | kGenericExecute)) access |= KEY_READ;
    if (access & kGenericWrite) access |= KEY_WRITE;
    return access;
}

// A standard user reads HKEY_LOCAL_MACHINE but may change nothing there: a
// key opened or made for writing is refused, as its security allows only
// administrators and the system to write it. MAXIMUM_ALLOWED gives reading.
bool RefusedToUser(REGSAM access) {
    constexpr REGSAM kWriting = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | kDelete | kWriteDac |
                                kWriteOwner | kGenericWrite | kGenericAll;
    return standin::IsPosing(standin::kPoseStandardUser) && (access & kWriting) != 0;
}

LSTATUS LookUp(HKEY key, Target* target) {
    if (key == HKEY_LOCAL_MACHINE) {
        target->path.clear();
        target->access = standin::IsPosing(standin::kPoseStandardUser) ? KEY_READ : KEY_ALL_ACCESS;
        target->deleted = false;
        target->linkItself = false;
        return ERROR_SUCCESS;
    }
    if (!key || g_handles.count(key) == 0 || key->magic != kKeyMagic) return ERROR_INVALID_HANDLE;
    target->path = key->path;
    target->access = key->access;
    target->deleted = key->deleted;
    target->linkItself = key->linkItself;
    return ERROR_SUCCESS;
}

LSTATUS StatusOf(standin::registry::WalkResult result) {
    switch (result) {
        case standin::registry::WalkResult::kFound:
            return ERROR_SUCCESS;
        case standin::registry::WalkResult::kMissing:
            return ERROR_FILE_NOT_FOUND;
        case standin::registry::WalkResult::kTooManyLinks:  // as Wine answers a loop
        case standin::registry::WalkResult::kTooDeep:
            break;
    }
    return ERROR_INVALID_PARAMETER;
}

// Splits a subkey path, ANSI text, into its names: '\' between names;
// doubled and trailing '\' count for nothing, as in Wine. The path is
// converted first, as Windows does, so that no '\' in a character of two
// bytes divides it.
LSTATUS SplitSubKey(const char* subKey, std::vector<std::string>* names) {
    names->clear();
    if (!subKey || !*subKey) return ERROR_SUCCESS;
    size_t length = strnlen(subKey, kMaxSubKeyLength + 1);
    if (length > kMaxSubKeyLength) return ERROR_INVALID_PARAMETER;
    const std::string path = standin::AnsiToUtf8(CodePage(), std::string_view(subKey, length));
    std::string_view s(path);
    if (s.front() == '\\') return ERROR_BAD_PATHNAME;
    if (s.back() == '\\') s.remove_suffix(1);
    while (true) {
        size_t end = s.find('\\');
        std::string_view name = s.substr(0, end);
        if (standin::Utf16Units(name) > standin::registry::kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
        if (!standin::regedit4::IsWritableName(name)) return ERROR_INVALID_NAME;
        if (!name.empty()) names->emplace_back(name);
        if (end == std::string_view::npos) break;
        s.remove_prefix(end + 1);
    }
    return ERROR_SUCCESS;
}

// The key a call starts from and the names of the path below it.
LSTATUS LookUpSubKey(HKEY key, const char* subKey, Target* parent, std::vector<std::string>* names) {
    LSTATUS status = LookUp(key, parent);
    if (status != ERROR_SUCCESS) return status;
    return SplitSubKey(subKey, names);
}

// The name of a value as the tree keeps it; ERROR_INVALID_PARAMETER when
// longer than a name may be.
LSTATUS ValueName(std::string utf8, std::string* name) {
    if (standin::Utf16Units(utf8) > standin::registry::kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
    *name = std::move(utf8);
    return ERROR_SUCCESS;
}

// An ANSI value name; none is the key's default value.
LSTATUS ValueNameOf(const char* valueName, std::string* name) {
    name->clear();
    if (!valueName) return ERROR_SUCCESS;
    // A character takes at least one byte: a longer text holds a longer name.
    const size_t length = strnlen(valueName, 2 * standin::registry::kMaxValueNameLength + 1);
    if (length > 2 * standin::registry::kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
    return ValueName(standin::AnsiToUtf8(CodePage(), std::string_view(valueName, length)), name);
}

// A UTF-16 value name.
LSTATUS ValueNameOf(LPCWSTR valueName, std::string* name) {
    name->clear();
    if (!valueName) return ERROR_SUCCESS;
    std::string bytes;
    for (size_t i = 0; valueName[i] != 0; ++i) {
        if (i == standin::registry::kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
        bytes.push_back(static_cast<char>(valueName[i] & 0xff));
        bytes.push_back(static_cast<char>(valueName[i] >> 8));
    }
    return ValueName(standin::Utf16ToUtf8(bytes), name);
}

// A value name the stand-in's file can hold.
LSTATUS CheckValueName(const std::string& name) {
    return standin::regedit4::IsWritableName(name) ? ERROR_SUCCESS : ERROR_INVALID_NAME;
}

// The bytes of a string a caller set with its NUL left out, as Windows NT
// takes them: when the last character is not NUL and the one after the data
// is, the NUL is counted in. unit is the size of a character.
DWORD SizeWithNul(const BYTE* data, DWORD size, DWORD unit) {
    if (size < unit) return size;
    const DWORD last = (size / unit - 1) * unit;
    bool lastIsNul = true;
    for (DWORD i = 0; i < unit; ++i) lastIsNul = lastIsNul && data[last + i] == 0;
    if (lastIsNul) return size;
    // Only then is the character after the data read.
    for (DWORD i = 0; i < unit; ++i)
        if (data[last + unit + i] != 0) return size;
    return size + unit;
}

bool IsAtOrBelow(const std::vector<std::string>& path, const std::vector<std::string>& top) {
    if (path.size() < top.size()) return false;
    for (size_t i = 0; i < top.size(); ++i)
        if (!standin::registry::NamesEqual(path[i], top[i])) return false;
    return true;
}

void MarkDeleted(const std::vector<std::string>& top) {
    for (StandinKey* handle : g_handles)
        if (IsAtOrBelow(handle->path, top)) handle->deleted = true;
}

HKEY NewHandle(std::vector<std::string> path, REGSAM access, bool linkItself) {
    StandinKey* handle = new StandinKey;
    handle->path = std::move(path);
    handle->access = MapAccess(access);
    handle->linkItself = linkItself;
    g_handles.insert(handle);
    return handle;
}

// The key a handle stands for in root, or null when it was deleted: its path
// no longer leads through plain keys to a key of its kind.
template <class K>
K* Resolve(K* root, const Target& target) {
    if (target.deleted) return nullptr;
    K* key = root;
    for (size_t i = 0; i < target.path.size(); ++i) {
        key = standin::registry::FindSubkey(key, target.path[i]);
        const bool last = i + 1 == target.path.size();
        if (!key || (key->link && !last)) return nullptr;
    }
    return key->link == target.linkItself ? key : nullptr;
}

LSTATUS DeleteKey(const Target& parent, const std::vector<std::string>& names, bool tree) {
    std::vector<std::string> path = parent.path;
    LSTATUS status = ChangeRegistry([&](Key& root, standin::registry::Changes* changes) -> LSTATUS {
        if (!Resolve(&root, parent)) return ERROR_KEY_DELETED;
        // A name that is a link stands for its target, which goes.
        const LSTATUS found = StatusOf(standin::registry::Walk(&root, &path, names));
        if (found != ERROR_SUCCESS) return found;
        if (path.empty()) return ERROR_ACCESS_DENIED;  // the root itself
        const std::string name = path.back();
        path.pop_back();
        Key* container = standin::registry::FindPath(&root, path);
        path.push_back(name);
        const Key* doomed = standin::registry::FindSubkey(container, name);
        standin::registry::Read(*doomed, standin::registry::kUnreadSubkeys);
        if (!tree && !doomed->subkeys.empty()) return ERROR_ACCESS_DENIED;
        changes->push_back({Change::Kind::KeyDeleted, path, {}});
        standin::registry::RemoveSubkey(container, name);
        return ERROR_SUCCESS;
    });
    if (status == ERROR_SUCCESS) MarkDeleted(path);
    return status;
}

}  // namespace

namespace standin {

size_t OpenKeyCount() {
    std::lock_guard<std::mutex> guard(g_mutex);
    return g_handles.size();
}

UINT MachineCodePage() {
    std::lock_guard<std::mutex> guard(g_mutex);
    return CodePage();
}

void ForgetMachineCodePage() {
    std::lock_guard<std::mutex> guard(g_mutex);
    g_codePageRead = false;
}

}  // namespace standin

// ------------------------------------------------------------ the calls

extern "C" {

LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass,
                               DWORD options, REGSAM access,
                               const SECURITY_ATTRIBUTES* security, PHKEY result,
                               LPDWORD disposition) {
    (void)reserved;
    (void)keyClass;  // classes are not kept
    (void)security;
    // Volatile keys are kept like the others.
    const bool makeLink = (options & REG_OPTION_CREATE_LINK) != 0;
    const bool openLink = (options & REG_OPTION_OPEN_LINK) != 0;
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (standin::IsFailing("RegCreateKeyExA")) return ERROR_NO_SYSTEM_RESOURCES;
    if (RefusedToUser(access)) return ERROR_ACCESS_DENIED;
    std::lock_guard<std::mutex> guard(g_mutex);
    Target parent;
    std::vector<std::string> names;
    LSTATUS status = LookUpSubKey(key, subKey, &parent, &names);
    if (status != ERROR_SUCCESS) return status;
    if (makeLink && names.empty()) return ERROR_ALREADY_EXISTS;  // the key of the handle

    std::vector<std::string> path = parent.path;
    bool created = false, linkItself = false;
    status = ChangeRegistry([&](Key& root, standin::registry::Changes* changes) -> LSTATUS {
        if (!Resolve(&root, parent)) return ERROR_KEY_DELETED;
        if (!makeLink) {
            const LSTATUS made = StatusOf(standin::registry::Walk(&root, &path, names, openLink, true, &created));
            if (made != ERROR_SUCCESS) return made;
            linkItself = standin::registry::FindPath(&root, path)->link;
            if (created) changes->push_back({Change::Kind::KeyMade, path, {}});
            return ERROR_SUCCESS;
        }
        // The link is a new key, made where its parent is (which may be
        // reached through links); a key of its name, link or not, is there already.
        std::vector<std::string> existing = path;
        const standin::registry::WalkResult there = standin::registry::Walk(&root, &existing, names, true);
        if (there == standin::registry::WalkResult::kFound) return ERROR_ALREADY_EXISTS;
        if (there != standin::registry::WalkResult::kMissing) return StatusOf(there);
        const LSTATUS made = StatusOf(standin::registry::Walk(&root, &path, names, true, true, &created));
        if (made != ERROR_SUCCESS) return made;
        standin::registry::FindPath(&root, path)->link = linkItself = true;
        changes->push_back({Change::Kind::LinkMade, path, {}});
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    *result = NewHandle(std::move(path), access, linkItself);
    // With no name below the key, Wine says the key it opens again was created.
    if (disposition) *disposition = created || names.empty() ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access,
                             PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard<std::mutex> guard(g_mutex);
    Target parent;
    std::vector<std::string> names;
    LSTATUS status = LookUpSubKey(key, subKey, &parent, &names);
    if (status != ERROR_SUCCESS) return status;

    std::vector<std::string> path = parent.path;
    bool linkItself = false;
    status = WithRegistry([&](const Key& root) -> LSTATUS {
        if (!Resolve(&root, parent)) return ERROR_KEY_DELETED;
        const bool openLink = (options & REG_OPTION_OPEN_LINK) != 0;
        const LSTATUS found = StatusOf(standin::registry::Walk(&root, &path, names, openLink));
        if (found == ERROR_SUCCESS) linkItself = standin::registry::FindPath(&root, path)->link;
        return found;
    });
    if (status != ERROR_SUCCESS) return status;
    if (RefusedToUser(access)) return ERROR_ACCESS_DENIED;
    *result = NewHandle(std::move(path), access, linkItself);
    return ERROR_SUCCESS;
}

}  // extern "C"

namespace {

// A value set through an A call (ansi: the name is ansiName) or a W call
// (wideName), its data as given.
LSTATUS SetValue(HKEY key, bool ansi, LPCSTR ansiName, LPCWSTR wideName, DWORD type, const BYTE* data,
                 DWORD dataSize) {
    std::lock_guard<std::mutex> guard(g_mutex);
    Target target;
    LSTATUS status = LookUp(key, &target);
    if (status != ERROR_SUCCESS) return status;
    if (!(target.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    Value value;
    status = ansi ? ValueNameOf(ansiName, &value.name) : ValueNameOf(wideName, &value.name);
    if (status != ERROR_SUCCESS) return status;
    status = CheckValueName(value.name);
    if (status != ERROR_SUCCESS) return status;
    if (!data && dataSize != 0) return ERROR_NOACCESS;
    if (dataSize > standin::registry::kMaxValueSize) return ERROR_INVALID_PARAMETER;

    value.type = type;
    const bool text = standin::regedit4::IsStringType(type);
    if (text && dataSize) dataSize = SizeWithNul(data, dataSize, ansi ? 1 : 2);
    if (dataSize) value.data.assign(reinterpret_cast<const char*>(data), dataSize);
    if (text && ansi) value.data = standin::AnsiToUtf16(CodePage(), value.data);
    if (value.data.size() > standin::registry::kMaxValueSize) return ERROR_INVALID_PARAMETER;
    // A link holds its target and nothing else.
    if (target.linkItself &&
        (type != REG_LINK || !standin::registry::NamesEqual(value.name, standin::registry::kLinkValueName)))
        return ERROR_ACCESS_DENIED;
    return ChangeRegistry([&](Key& root, standin::registry::Changes* changes) -> LSTATUS {
        Key* k = Resolve(&root, target);
        if (!k) return ERROR_KEY_DELETED;
        changes->push_back({Change::Kind::ValueSet, target.path, value});
        standin::registry::SetValue(k, value.name, value.type, value.data);
        return ERROR_SUCCESS;
    });
}

// A value read through an A call (the text of strings converted) or a W call.
LSTATUS QueryValue(HKEY key, bool ansi, LPCSTR ansiName, LPCWSTR wideName, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD dataSize) {
    if (reserved) return ERROR_INVALID_PARAMETER;
    if (data && !dataSize) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(g_mutex);
    Target target;
    LSTATUS status = LookUp(key, &target);
    if (status != ERROR_SUCCESS) return status;
    if (!(target.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    std::string name;
    status = ansi ? ValueNameOf(ansiName, &name) : ValueNameOf(wideName, &name);
    if (status != ERROR_SUCCESS) return status;
    const UINT codePage = ansi ? CodePage() : 0;

    return WithRegistry([&](const Key& root) -> LSTATUS {
        const Key* k = Resolve(&root, target);
        if (!k) return ERROR_KEY_DELETED;
        const Value* value = standin::registry::FindValue(k, name);
        if (!value) return ERROR_FILE_NOT_FOUND;
        const bool text = ansi && standin::regedit4::IsStringType(value->type);
        const std::string ansi = text ? standin::Utf16ToAnsi(codePage, value->data) : std::string();
        const std::string& bytes = text ? ansi : value->data;
        DWORD size = static_cast<DWORD>(bytes.size());
        if (type) *type = value->type;
        if (!dataSize) return ERROR_SUCCESS;
        DWORD room = *dataSize;
        *dataSize = size;
        if (!data) return ERROR_SUCCESS;
        if (room < size) return ERROR_MORE_DATA;
        if (size) std::memcpy(data, bytes.data(), size);
        // A string without its NUL gets one where the buffer has room.
        if (text && room > size && size > 0 && bytes.back() != '\0') data[size] = 0;
        return ERROR_SUCCESS;
    });
}

}  // namespace

extern "C" {

LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type,
                              const BYTE* data, DWORD dataSize) {
    (void)reserved;
    if (standin::IsFailing("RegSetValueExA")) return ERROR_NO_SYSTEM_RESOURCES;
    return SetValue(key, true, valueName, nullptr, type, data, dataSize);
}

LSTATUS WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type,
                              const BYTE* data, DWORD dataSize) {
    (void)reserved;
    return SetValue(key, false, nullptr, valueName, type, data, dataSize);
}

LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type,
                                LPBYTE data, LPDWORD dataSize) {
    return QueryValue(key, true, valueName, nullptr, reserved, type, data, dataSize);
}

LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type,
                                LPBYTE data, LPDWORD dataSize) {
    return QueryValue(key, false, nullptr, valueName, reserved, type, data, dataSize);
}

LSTATUS WINAPI RegDeleteValueA(HKEY key, LPCSTR valueName) {
    std::lock_guard<std::mutex> guard(g_mutex);
    Target target;
    LSTATUS status = LookUp(key, &target);
    if (status != ERROR_SUCCESS) return status;
    if (!(target.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    std::string name;
    status = ValueNameOf(valueName, &name);
    if (status != ERROR_SUCCESS) return status;

    return ChangeRegistry([&](Key& root, standin::registry::Changes* changes) -> LSTATUS {
        Key* k = Resolve(&root, target);
        if (!k) return ERROR_KEY_DELETED;
        if (!standin::registry::RemoveValue(k, name)) return ERROR_FILE_NOT_FOUND;
        changes->push_back({Change::Kind::ValueDeleted, target.path, Value{name, REG_NONE, {}}});
        return ERROR_SUCCESS;
    });
}

LSTATUS WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    if (!subKey) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(g_mutex);
    Target parent;
    std::vector<std::string> names;
    LSTATUS status = LookUpSubKey(key, subKey, &parent, &names);
    if (status != ERROR_SUCCESS) return status;
    return DeleteKey(parent, names, false);
}

// Deletes the key and everything below it; with no subkey name (none, or
// ""), empties the key of the handle and keeps it.
LSTATUS WINAPI RegDeleteTreeA(HKEY key, LPCSTR subKey) {
    std::lock_guard<std::mutex> guard(g_mutex);
    Target parent;
    std::vector<std::string> names;
    LSTATUS status = LookUpSubKey(key, subKey, &parent, &names);
    if (status != ERROR_SUCCESS) return status;
    if (!names.empty()) return DeleteKey(parent, names, true);
    std::vector<std::vector<std::string>> emptied;
    status = ChangeRegistry([&](Key& root, standin::registry::Changes* changes) -> LSTATUS {
        Key* k = Resolve(&root, parent);
        if (!k) return ERROR_KEY_DELETED;
        // The key stays, emptied: its subkeys go, then its values.
        standin::registry::Read(*k);
        for (const Key& child : k->subkeys) {
            emptied.push_back(parent.path);
            emptied.back().push_back(child.name);
            changes->push_back({Change::Kind::KeyDeleted, emptied.back(), {}});
        }
        for (const Value& value : k->values)
            changes->push_back({Change::Kind::ValueDeleted, parent.path, Value{value.name, REG_NONE, {}}});
        for (const std::vector<std::string>& path : emptied) standin::registry::RemoveSubkey(k, path.back());
        while (!k->values.empty()) {
            const std::string name = k->values.back().name;
            standin::registry::RemoveValue(k, name);
        }
        return ERROR_SUCCESS;
    });
    for (const std::vector<std::string>& path : emptied) MarkDeleted(path);
    return status;
}

LSTATUS WINAPI RegCloseKey(HKEY key) {
    if (key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
    std::lock_guard<std::mutex> guard(g_mutex);
    if (!key || g_handles.erase(key) == 0) return ERROR_INVALID_HANDLE;
    key->magic = 0;
    delete key;
    return ERROR_SUCCESS;
}

}  // extern "C"
