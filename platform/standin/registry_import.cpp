#include "registry_import.h"
#include "codepage1252.h"
#include "regedit4_parser.h"

namespace standin::regedit4 {
namespace {

void CountKept(const Key& key, ImportCounts* counts) {
    counts->values += key.values.size();
    counts->keys += key.subkeys.size();
    for (const Key& child : key.subkeys) CountKept(child, counts);
}

}  // namespace

bool ParseExport(std::string_view file, Key* root, ImportCounts* counts, ParseError* error) {
    *root = Key();
    *counts = ImportCounts();
    const bool unicode = file.size() >= 2 && static_cast<unsigned char>(file[0]) == 0xff &&
                         static_cast<unsigned char>(file[1]) == 0xfe;
    if (!unicode && TrimBlanks(file.substr(0, file.find_first_of("\r\n"))) == kVersion5Header) {
        error->line = 1;
        error->message = "a version 5.00 export must be UTF-16 with its byte order mark, as regedit writes it";
        return false;
    }
    std::string converted;
    if (unicode) {
        if (file.size() % 2 != 0) {
            error->line = 1;
            error->message = "a UTF-16 file of an odd number of bytes";
            return false;
        }
        converted = Utf16ToUtf8(file.substr(2));
        file = converted;
    }
    Parser parser(file, Mode::kExport, error);
    if (unicode)
        parser.ConvertFromUnicode(counts);
    else
        parser.CountLeftOut(counts);
    if (!parser.Run(root)) return false;
    CountKept(*root, counts);
    return true;
}

}  // namespace standin::regedit4
