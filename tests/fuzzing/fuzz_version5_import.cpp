// The import of a version 5.00 export: the input is its UTF-16LE text,
// which follows the byte order mark here; parse, export, parse.
#include "import_round_trip.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImportRoundTrip("\xff\xfe" + std::string(reinterpret_cast<const char*>(data), size),
                    standin::regedit4::ExportFormat::kVersion5);
    return 0;
}
