// The two import targets: an export is read, written as regedit would
// export it, and that export read again must give the same machine, and
// the same export once more. REGEDIT4 is written where it holds the
// machine exactly in its code page, else version 5.00, as --export does.
#ifndef TESTS_FUZZING_IMPORT_ROUND_TRIP_H
#define TESTS_FUZZING_IMPORT_ROUND_TRIP_H

#include "regedit4_format.h"
#include "registry_export.h"
#include "registry_import.h"
#include "round_trip.h"

#include <string>

inline void ImportRoundTrip(const std::string& file, standin::regedit4::ExportFormat format) {
    using namespace standin::regedit4;
    using standin::registry::Key;
    Key first;
    ImportCounts counts;
    ParseError error;
    if (!ParseExport(file, &first, &counts, &error)) return;
    const UINT codePage = counts.codePage;
    if (format == ExportFormat::kRegedit4) format = ExactFormat(first, codePage);
    const std::string exported = WriteExport(first, format, codePage);
    Key second;
    if (!ParseExport(exported, &second, &counts, &error))
        Differs(("the export written is refused: line " + std::to_string(error.line) + ": " + error.message).c_str(),
                exported, "");
    ExpectSameTree("the machine imported from the export written", first, second);
    ExpectSame("the machine's file of the export written", Write(first), Write(second));
    if (counts.codePage != codePage) Differs("the code page of the export written", exported, "");
    ExpectSame("the export written again", exported, WriteExport(second, format, codePage));
}

#endif  // TESTS_FUZZING_IMPORT_ROUND_TRIP_H
