// The machine's registry.reg, read whole or a piece at a time from its
// file as the store reads it: both readings agree, and what is written
// from it reads back the same.
#include "regedit4_format.h"
#include "registry_journal.h"
#include "round_trip.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Parse() of the bytes into *root, and the file's text from it, or "" when refused.
std::string Read(const std::string& text, standin::registry::Key* root) {
    standin::regedit4::ParseError error;
    return standin::regedit4::Parse(text, root, &error) ? standin::regedit4::Write(*root) : "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    standin::registry::Key first;
    const std::string written = Read(text, &first);

    // From a file, as registry_store reads registry.reg, with its checksum.
    const int fd = memfd_create("registry.reg", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        lseek(fd, 0, SEEK_SET) != 0)
        std::abort();
    standin::registry::Key root;
    standin::regedit4::ParseError error;
    standin::journal::ContentHash hash;
    const bool read = standin::regedit4::ParseFile(fd, &root, &error, &hash);
    close(fd);
    if (read != !written.empty()) Differs("whether the file is read a piece at a time", written, error.message);
    if (!read) return 0;
    ExpectSameTree("the file read a piece at a time", first, root);
    if (hash.Sum() != standin::journal::Checksum(text)) Differs("the checksum of the bytes read", text, "");

    standin::registry::Key second;
    ExpectSame("the file written and read again", written, Read(written, &second));
    ExpectSameTree("the tree written and read again", first, second);
    return 0;
}
