// registry.journal as the store reads it: its header, the changes up to the
// last "; end of change", applied to a registry at once or in two steps (as
// a program that read part of it applies the rest); the registry written
// from it reads back the same.
#include "regedit4_format.h"
#include "registry_journal.h"
#include "round_trip.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// A registry.reg such as a machine has: keys, values and a link.
const char kBase[] =
    "\xef\xbb\xbfWindows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\r\n\"Path\"=\"C:\\\\x\"\r\n\"Count\"=dword:00000002\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Services\\zelvok]\r\n\"Start\"=dword:00000001\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet]\r\n; link\r\n"
    "\"SymbolicLinkValue\"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,00,5c,00,4d,00,61,00,63,\\\r\n"
    "  00,68,00,69,00,6e,00,65,00,5c,00,53,00,59,00,53,00,54,00,45,00,4d,00,5c,00,43,00,6f,00,6e,00,74,00,\\\r\n"
    "  72,00,6f,00,6c,00,53,00,65,00,74,00,30,00,30,00,31,00\r\n\r\n";

bool Apply(const std::string& changes, standin::registry::Key* root, size_t from = 0) {
    standin::regedit4::ParseError error;
    return standin::regedit4::ApplyChanges(changes, root, &error, from);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using standin::registry::Key;
    const std::string journal(reinterpret_cast<const char*>(data), size);
    standin::journal::ReadHeader(journal);
    const size_t committed = standin::journal::CommittedLength(journal);
    if (committed == 0) return 0;
    const std::string changes = journal.substr(0, committed);

    Key base;
    standin::regedit4::ParseError error;
    if (!standin::regedit4::Parse(kBase, &base, &error)) std::abort();
    Key once = base;
    if (!Apply(changes, &once)) return 0;
    const std::string written = standin::regedit4::Write(once);
    Key again;
    if (!standin::regedit4::Parse(written, &again, &error)) Differs("the registry written is refused", written, "");
    ExpectSameTree("the registry written and read again", once, again);

    // In two steps, cut after the first change, where the next one begins
    // with its key line as every change the store writes does.
    const size_t cut = standin::journal::CommittedLength(
        changes.substr(0, changes.find(standin::journal::kEndOfChange) + sizeof standin::journal::kEndOfChange - 1));
    Key twice = base;
    if (cut > 0 && cut < committed && changes[cut] == '[' && Apply(changes.substr(0, cut), &twice) &&
        Apply(changes, &twice, cut))
        ExpectSameTree("the changes applied in two steps", once, twice);
    return 0;
}
