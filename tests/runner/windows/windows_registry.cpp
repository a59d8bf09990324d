// The registry mirror: HKEY_LOCAL_MACHINE of the machine read into the
// runner's machine state, and kept current by change notifications. Names
// and values are read through the W calls: names as UTF-8, values as the
// bytes Windows keeps, as the native runner reads the stand-in's tree.
#include "machine_state.h"
#include "utf16.h"
#include "windows_shared.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace {

// HKEY_LOCAL_MACHINE as this process last read it, kept current by a change
// notification on every key: a key whose notification has not fired since
// it was read still holds what was read. Each notification is armed before
// its key is read, so that a change made while the key is read fires it
// and the key is read again at the next look. A key is read again, values
// and subkeys, when it fired; the subkeys it names are checked to be the
// keys they were, so that one deleted and made anew is read anew. Symbolic
// links (SYSTEM\CurrentControlSet) are kept as links, not followed. The
// first look reads the whole registry (about two seconds under Wine); later
// ones read what changed.
class RegistryMirror {
public:
    ~RegistryMirror() {
        for (auto& [folded, node] : nodes_) Close(&node);
    }

    bool Read(MachineState* state, std::string* error) {
        if (nodes_.empty()) {
            HKEY root;
            LSTATUS status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "", 0, KEY_READ, &root);
            if (status != ERROR_SUCCESS) {
                *error = ErrorText("cannot open HKEY_LOCAL_MACHINE", status);
                return false;
            }
            Node& node = nodes_[""];
            node.key = root;
            Load("", &node);
        } else {
            Refresh();
        }
        state->keys.clear();
        for (const auto& [folded, node] : nodes_) state->keys[folded] = node.state;
        return true;
    }

private:
    struct Node {
        HKEY key = nullptr;        // none for a link, or a key that cannot be opened
        HANDLE changed = nullptr;  // set by the key's notification
        KeyState state;
        std::vector<std::string> subkeys;  // folded paths
    };

    static void Close(Node* node) {
        if (node->key) RegCloseKey(node->key);
        if (node->changed) CloseHandle(node->changed);
        node->key = nullptr;
        node->changed = nullptr;
    }

    // Opens a subkey and loads it. A key whose own name is another path is
    // reached through a symbolic link, and is noted as a link to that path.
    void Open(HKEY parent, const std::string& name, const std::string& path) {
        const std::string folded = FoldedName(path);
        Node& node = nodes_[folded];
        node = Node();
        node.state.path = path;
        HKEY key;
        if (RegOpenKeyExW(parent, Utf16Of(name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
        const std::string own = OwnPath(key);
        if (!own.empty() && FoldedName(own) != folded) {
            RegCloseKey(key);
            node.state.linkTarget = own;
            return;
        }
        node.key = key;
        Load(folded, &node);
    }

    // The path below HKEY_LOCAL_MACHINE that the system knows a key by
    // (NtQueryKey, KeyNameInformation), or "" where it does not tell.
    static std::string OwnPath(HKEY key) {
        using NtQueryKeyCall = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
        static const auto query = reinterpret_cast<NtQueryKeyCall>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryKey")));
        const int kKeyNameInformation = 3;
        std::vector<char> buffer(4096);
        ULONG length = 0;
        if (!query || query(key, kKeyNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &length) != 0)
            return "";
        ULONG bytes = 0;
        std::memcpy(&bytes, buffer.data(), sizeof bytes);
        const int characters = static_cast<int>(std::min<size_t>(bytes, buffer.size() - 4) / 2);
        std::vector<wchar_t> wide(static_cast<size_t>(characters) + 1, L'\0');
        std::memcpy(wide.data(), buffer.data() + 4, static_cast<size_t>(characters) * 2);
        // As the mirror spells the names the path is compared with.
        const std::string name = Utf8Of(wide.data(), static_cast<size_t>(characters));
        const std::string machine = "\\REGISTRY\\MACHINE\\";
        if (FoldedName(name.substr(0, machine.size())) != machine) return "";
        return name.substr(machine.size());
    }

    // Arms the notification, then reads the key's values and subkeys; new
    // subkeys are opened and loaded, gone ones forgotten.
    void Load(const std::string& folded, Node* node) {
        watchesChanged_ = true;
        if (!node->changed) node->changed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ResetEvent(node->changed);
        const bool watched = RegNotifyChangeKeyValue(node->key, FALSE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                                                     node->changed, TRUE) == ERROR_SUCCESS;
        if (!watched) unwatched_.insert(folded);
        ReadValues(node->key, &node->state);
        std::vector<std::string> names = SubkeyNames(node->key);
        const std::vector<std::string> before = node->subkeys;
        const std::string path = node->state.path;
        HKEY key = node->key;
        std::vector<std::string> now;
        for (const std::string& name : names) now.push_back(FoldedName(path.empty() ? name : path + "\\" + name));
        // node may move as nodes_ grows: it is not used below.
        for (const std::string& gone : before)
            if (std::find(now.begin(), now.end(), gone) == now.end()) Forget(gone);
        for (size_t i = 0; i < names.size(); ++i) {
            auto there = nodes_.find(now[i]);
            if (there != nodes_.end() && !Deleted(there->second)) continue;
            if (there != nodes_.end()) Forget(now[i]);
            Open(key, names[i], path.empty() ? names[i] : path + "\\" + names[i]);
        }
        nodes_[folded].subkeys = now;
    }

    // A key deleted since it was opened (and perhaps made anew by that name).
    static bool Deleted(const Node& node) {
        if (!node.key) return false;
        return RegQueryInfoKeyA(node.key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr) == ERROR_KEY_DELETED;
    }

    void Forget(const std::string& folded) {
        auto found = nodes_.find(folded);
        if (found == nodes_.end()) return;
        const std::vector<std::string> below = found->second.subkeys;
        Close(&found->second);
        nodes_.erase(found);
        unwatched_.erase(folded);
        watchesChanged_ = true;
        for (const std::string& subkey : below) Forget(subkey);
    }

    static void ReadValues(HKEY key, KeyState* state) {
        state->values.clear();
        DWORD count = 0, longestName = 0, longestData = 0;
        if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName,
                             &longestData, nullptr, nullptr) != ERROR_SUCCESS)
            return;
        std::vector<wchar_t> name(longestName + 2);
        std::vector<BYTE> data(longestData + 2);
        for (DWORD i = 0;; ++i) {
            DWORD nameSize = static_cast<DWORD>(name.size()), dataSize = static_cast<DWORD>(data.size()), type = 0;
            LSTATUS status = RegEnumValueW(key, i, name.data(), &nameSize, nullptr, &type, data.data(), &dataSize);
            if (status == ERROR_MORE_DATA) {
                name.resize(name.size() * 2 + 256);
                data.resize(std::max<size_t>(data.size() * 2, dataSize + 2));
                --i;
                continue;
            }
            if (status != ERROR_SUCCESS) break;
            ValueState value{Utf8Of(name.data(), nameSize), type,
                             std::string(reinterpret_cast<char*>(data.data()), dataSize)};
            state->values[FoldedName(value.name)] = value;
        }
    }

    static std::vector<std::string> SubkeyNames(HKEY key) {
        std::vector<std::string> names;
        wchar_t name[512];
        for (DWORD i = 0;; ++i) {
            DWORD size = sizeof name / sizeof name[0];
            if (RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            names.push_back(Utf8Of(name, size));
        }
        return names;
    }

    // Reads again every key whose notification fired, or that has none.
    void Refresh() {
        if (watchesChanged_) {
            watches_.clear();
            for (const auto& [folded, node] : nodes_)
                if (node.changed && !unwatched_.count(folded)) watches_.emplace_back(node.changed, folded);
            watchesChanged_ = false;
        }
        std::set<std::string> fired(unwatched_.begin(), unwatched_.end());
        for (size_t first = 0; first < watches_.size(); first += MAXIMUM_WAIT_OBJECTS) {
            const size_t count = std::min<size_t>(MAXIMUM_WAIT_OBJECTS, watches_.size() - first);
            std::vector<HANDLE> events;
            for (size_t i = 0; i < count; ++i) events.push_back(watches_[first + i].first);
            if (WaitForMultipleObjects(static_cast<DWORD>(count), events.data(), FALSE, 0) >= WAIT_OBJECT_0 + count)
                continue;
            for (size_t i = 0; i < count; ++i)
                if (WaitForSingleObject(events[i], 0) == WAIT_OBJECT_0) fired.insert(watches_[first + i].second);
        }
        // A parent before its subkeys; one forgotten on the way is not read.
        for (const std::string& folded : fired) {
            auto node = nodes_.find(folded);
            if (node == nodes_.end() || !node->second.key) continue;
            unwatched_.erase(folded);
            Load(folded, &node->second);
        }
    }

    std::map<std::string, Node> nodes_;           // by folded path; the root is ""
    std::set<std::string> unwatched_;             // keys read at every look
    std::vector<std::pair<HANDLE, std::string>> watches_;
    bool watchesChanged_ = true;
};

RegistryMirror g_registryMirror;

}  // namespace

bool ReadMirroredRegistry(MachineState* state, std::string* error) { return g_registryMirror.Read(state, error); }
