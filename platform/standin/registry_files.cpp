// The machine's registry files for the tools (registry_files.h): read as
// its programs see them, and the host memory that bounds what can be read.
#include "registry_files.h"
#include "registry_store.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace standin {

bool ReadMachineRegistry(const std::string& machineFolder, registry::Key* root, std::string* error) {
    Registry registry;
    if (!ReadRegistry(machineFolder, &registry, error)) return false;
    *root = std::move(registry.root);
    return true;
}

uint64_t PhysicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return UINT64_MAX;  // unknown: no limit but the host's own
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

bool FitsInMemory(const std::string& path, uint64_t size, double factor, uint64_t memory, std::string* why) {
    const double needed = static_cast<double>(size) * factor;
    if (needed <= static_cast<double>(memory)) return true;
    constexpr double kMegabyte = 1024.0 * 1024.0;
    char text[160];
    std::snprintf(text, sizeof text, " is %.0f MB: reading it takes about %.0f MB of memory, more than the %.0f MB this host has",
                  static_cast<double>(size) / kMegabyte, needed / kMegabyte, static_cast<double>(memory) / kMegabyte);
    *why = path + text;
    return false;
}

}  // namespace standin
