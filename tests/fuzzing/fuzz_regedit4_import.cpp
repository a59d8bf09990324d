// The import of a REGEDIT4 export (or of any bytes, as a maintainer may
// give): parse, export, parse.
#include "import_round_trip.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImportRoundTrip(std::string(reinterpret_cast<const char*>(data), size), standin::regedit4::ExportFormat::kRegedit4);
    return 0;
}
