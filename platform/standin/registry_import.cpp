// The import of a regedit export: see registry_import.h.
#include "registry_import.h"
#include "ascii.h"
#include "code_page.h"
#include "machine_code_page.h"
#include "name_case.h"
#include "regedit4_parser.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace standin::regedit4 {

using registry::Key;
using registry::Value;
using registry::AddSubkey;
using registry::FindSubkey;
using registry::FindValue;
using registry::LinkData;
using registry::RemoveSubkey;
using registry::SetValue;
using registry::kLinkValueName;

namespace {

// Turns the text of a regedit export into a key tree, makes its CurrentControlSet a link, and
// words the outcome for a person. ParseExport settles the encoding, runs the parser and counts
// what was kept before it calls LinkControlSets, which may add keys and values of its own. Both
// write to the same ImportCounts, and DescribeImport only reads it, so it has a full story to tell
// only after the other two have run.
constexpr const char* kSystemKey = "SYSTEM";
constexpr const char* kSelectKey = "Select";
constexpr const char* kCurrentControlSet = "CurrentControlSet";
constexpr DWORD kLastControlSet = 999;  // ControlSet001 to ControlSet999

// Each level adds the number of its subkeys, so the key passed in is not counted itself: a root
// with SYSTEM, which holds Select, gives 2. It adds to *counts, which must start at zero.
void CountKept(const Key& key, ImportCounts* counts) {
    counts->values += key.values.size();
    counts->keys += key.subkeys.size();
    for (const Key& child : key.subkeys) CountKept(child, counts);
}

constexpr std::string_view kUtf16Mark = "\xff\xfe";

// A file shorter than bytes is no match: substr stops at the end of the file.
bool Starts(std::string_view file, std::string_view bytes) { return file.substr(0, bytes.size()) == bytes; }

std::string_view FirstLine(std::string_view file) {
    std::string_view line = file.substr(0, file.find_first_of("\r\n"));
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return line;
}

// What is wrong with the encoding of a file that regedit does not read,
// or "" when regedit reads it.
std::string EncodingFault(std::string_view file) {
    const char* kRead = "regedit reads UTF-16 little-endian with its byte order mark FF FE, UTF-8 and ANSI text";
    if (Starts(file, "\xfe\xff"))
        return std::string("the file is UTF-16 big-endian, with the byte order mark FE FF; ") + kRead;
    if (file.size() >= 2 && file[0] != '\0' && file[1] == '\0')
        return std::string("the file is UTF-16 little-endian without its byte order mark FF FE; ") + kRead;
    if (file.size() >= 2 && file[0] == '\0' && file[1] != '\0')
        return std::string("the file is UTF-16 big-endian, without a byte order mark; ") + kRead;
    if (Starts(file, kUtf8Mark) && FirstLine(file.substr(kUtf8Mark.size())) == kHeader)
        return "the file is UTF-8, with the byte order mark EF BB BF, and a REGEDIT4 export is ANSI text with no mark";
    return "";
}

// The code page a REGEDIT4 export names, found before it is read: the first
// "ACP"="N" of a control set's Control\Nls\CodePage section (lines of ASCII,
// which no character of two bytes can make), CurrentControlSet's first;
// 1252 when there is none this machine converts.
UINT ScannedCodePage(std::string_view file) {
    UINT found[2] = {0, 0};  // CurrentControlSet's, another set's
    int section = -1;        // the current section's index in found, or -1
    while (!file.empty()) {
        const size_t end = file.find_first_of("\r\n");
        const std::string_view line = TrimBlanks(file.substr(0, end));
        file.remove_prefix(end == std::string_view::npos ? file.size() : end + 1);
        if (!line.empty() && line.front() == '[') {
            section = -1;
            const std::string upper = UpperName(line);
            const std::string_view prefix = "[HKEY_LOCAL_MACHINE\\SYSTEM\\", suffix = "\\CONTROL\\NLS\\CODEPAGE]";
            if (upper.size() <= prefix.size() + suffix.size() || upper.compare(0, prefix.size(), prefix) != 0 ||
                upper.compare(upper.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            const std::string set = upper.substr(prefix.size(), upper.size() - prefix.size() - suffix.size());
            if (set == "CURRENTCONTROLSET")
                section = 0;
            else if (set.size() == 13 && set.compare(0, 10, "CONTROLSET") == 0)
                section = 1;
            continue;
        }
        constexpr std::string_view kValue = "\"ACP\"=\"";
        if (section < 0 || found[section] != 0 || line.size() <= kValue.size() + 1 ||
            UpperName(line.substr(0, kValue.size())) != kValue || line.back() != '"')
            continue;
        found[section] = NamedCodePage(line.substr(kValue.size(), line.size() - kValue.size() - 1));
    }
    return found[0] ? found[0] : found[1] ? found[1] : kWesternCodePage;
}

// Whether two trees hold the same values and keys, names compared as the
// registry compares them.
bool SameTree(const Key& a, const Key& b) {
    // Equal counts let the loops look from a to b only: when every name of a is found in b, b has
    // no room for others. The names of a and b themselves are not compared, so CurrentControlSet
    // can equal ControlSet001.
    if (a.values.size() != b.values.size() || a.subkeys.size() != b.subkeys.size() || a.link != b.link) return false;
    for (const Value& value : a.values) {
        const Value* other = FindValue(&b, value.name);
        if (!other || other->type != value.type || other->data != value.data) return false;
    }
    for (const Key& child : a.subkeys) {
        const Key* other = FindSubkey(&b, child.name);
        if (!other || !SameTree(child, *other)) return false;
    }
    return true;
}

std::string Count(size_t number, const char* one, const char* many) {
    return std::to_string(number) + " " + (number == 1 ? one : many);
}

std::string Counted(const LeftOut& left) {
    if (left.keys == 0) return Count(left.values, "value", "values");
    if (left.values == 0) return Count(left.keys, "key", "keys");
    return Count(left.keys, "key", "keys") + " and " + Count(left.values, "value", "values");
}

// "A; B; C; ..." when there are more than those named. The other roots
// are named by root, not one a key: "..." only when there may be more.
std::string Examples(const LeftOut& left, const char* separator, bool roots = false) {
    std::string text;
    for (const std::string& example : left.examples) text += (text.empty() ? "" : separator) + example;
    // With 2 keys, 5 values and 3 examples, 7 > 3 gives the "...". A list of roots is compared
    // with its limit instead, since many keys can share one root.
    const bool more = roots ? left.examples.size() == kLeftOutExamples : left.keys + left.values > left.examples.size();
    if (more) text += left.examples.empty() ? "..." : std::string(separator) + "...";
    return text;
}

}  // namespace

bool ParseExport(std::string_view file, Key* root, ImportCounts* counts, ParseError* error) {
    *root = Key();
    *counts = ImportCounts();
    const bool utf16 = Starts(file, kUtf16Mark);
    const std::string fault = utf16 ? "" : EncodingFault(file);
    if (!fault.empty()) {
        error->line = 1;
        error->message = fault;
        return false;
    }
    // Text with no byte order mark is UTF-8 when its bytes are and it is a
    // version 5.00 export; else ANSI text, kept as it is.
    bool unicode = utf16;
    std::string converted;
    if (utf16) {
        if (file.size() % 2 != 0) {
            error->line = 1;
            error->message = "a UTF-16 file of an odd number of bytes";
            return false;
        }
        converted = Utf16ToUtf8(file.substr(kUtf16Mark.size()));
        file = converted;
    } else if (Starts(file, kUtf8Mark)) {
        file.remove_prefix(kUtf8Mark.size());
        unicode = true;
    } else {
        unicode = FirstLine(file) == kVersion5Header && IsWellFormedUtf8(file, true);
    }
    // REGEDIT4 text is ANSI of the code page the export names, read as a
    // Windows program of that machine reads it: the reading stands when the
    // tree it gives names the code page it was made in.
    const auto read = [&](UINT codePage) {
        *root = Key();
        *counts = ImportCounts();
        if (!unicode) converted = AnsiToUtf8(codePage, file);
        Parser parser(unicode ? file : std::string_view(converted), Mode::kExport, error);
        if (unicode) {
            parser.ConvertFromUnicode(counts);
        } else {
            parser.CountLeftOut(counts);
            parser.ReadConvertedText(codePage);
        }
        if (!parser.Run(root)) return false;
        // What the export held; the link and the keys it needs are the machine's.
        CountKept(*root, counts);
        LinkControlSets(root, counts);
        counts->codePage = CodePageOf(*root, &counts->codePageNamed);
        return true;
    };
    if (unicode) return read(kWesternCodePage);
    // The scan is a first guess: another control set may name a code page
    // that the current one does not, and a character of two bytes there can
    // swallow a ']' or '"' that ends a line. Then the tree read names another
    // code page, or the reading fails; a reading in 1252, byte for byte,
    // keeps every line as the file has it and says which code page is named.
    std::vector<UINT> tried;
    ParseError firstFault;
    bool faulted = false;
    for (UINT codePage = ScannedCodePage(file);;) {
        const bool readWhole = read(codePage);
        if (readWhole && counts->codePage == codePage) return true;
        if (!readWhole && !faulted) {
            firstFault = *error;
            faulted = true;
        }
        tried.push_back(codePage);
        const UINT named = readWhole ? counts->codePage : kWesternCodePage;
        if (std::find(tried.begin(), tried.end(), named) != tried.end()) {
            if (faulted) {
                *error = firstFault;
            } else {
                error->line = 1;
                error->message = "read in code page " + std::to_string(codePage) + ", the export names code page " +
                                 std::to_string(named) + ", and read in that one it names another";
            }
            *root = Key();
            return false;
        }
        codePage = named;
    }
}

namespace {

// The number of a value that names a control set, or 0 (why in *fault).
DWORD SetNumber(const Key* select, const char* name, std::string* fault) {
    const Value* value = select ? FindValue(select, name) : nullptr;
    const std::string said = std::string("SYSTEM\\Select's \"") + name + "\" ";
    if (!value) {
        *fault = std::string("SYSTEM\\Select has no \"") + name + "\"";
        return 0;
    }
    DWORD number = 0;
    if (!registry::DwordOf(*value, &number)) {
        *fault = said + "is no REG_DWORD number";
        return 0;
    }
    if (number < 1 || number > kLastControlSet) {
        *fault = said + "is " + std::to_string(number) + ", which names no control set (ControlSet001 to ControlSet999)";
        return 0;
    }
    return number;
}

std::string SetName(DWORD number) {
    char name[16];
    std::snprintf(name, sizeof name, "ControlSet%03u", static_cast<unsigned>(number));
    return name;
}

// The number of a control set's key name ("ControlSet007": 7), or 0.
DWORD NumberOfSet(const std::string& name) {
    if (name.size() != 13 || !EqualsIgnoringCase(std::string_view(name).substr(0, 10), "ControlSet")) return 0;
    DWORD number = 0;
    for (size_t i = 10; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        number = number * 10 + static_cast<DWORD>(name[i] - '0');
    }
    return number;
}

// The number of the first control set of system, or 0 when it has none.
DWORD FirstSet(const Key* system) {
    DWORD first = 0;
    for (const Key& key : system->subkeys) {
        const DWORD number = NumberOfSet(key.name);
        if (number && (first == 0 || number < first)) first = number;
    }
    return first;
}

// The number of the first control set of system whose tree is copy's, or 0:
// an export writes CurrentControlSet as a copy of the set it links to.
DWORD SetLike(const Key* system, const Key& copy) {
    DWORD like = 0;
    for (const Key& key : system->subkeys) {
        const DWORD number = NumberOfSet(key.name);
        if (number && (like == 0 || number < like) && SameTree(key, copy)) like = number;
    }
    return like;
}

}  // namespace

void LinkControlSets(Key* root, ImportCounts* counts) {
    Key* system = AddSubkey(root, kSystemKey);
    DWORD current = 1;
    std::string choice;
    if (const Key* select = FindSubkey(system, kSelectKey)) {
        current = SetNumber(select, "Current", &choice);
        const Key* copy = FindSubkey(system, kCurrentControlSet);
        if (copy && copy->link) copy = nullptr;
        const DWORD copied = copy ? SetLike(system, *copy) : 0;  // the set the export's copy is of
        if (current && !FindSubkey(system, SetName(current))) {
            const std::string lacking = "SYSTEM\\Select's \"Current\" names " + SetName(current) + ", which the export lacks";
            if (!FirstSet(system)) {
                // The only one there is: made of the copy, else empty.
                if (!copy) choice = lacking + ", as it lacks any control set: " + SetName(current) + " is made empty";
            } else if (!copy || copied) {
                choice = lacking;
                current = 0;
            }
            // Else the copy, no copy of a set the export has, becomes the set.
        }
        if (!current) {
            std::string ignored;
            const DWORD fallback = SetNumber(select, "Default", &ignored);
            if (fallback && FindSubkey(system, SetName(fallback))) {
                current = fallback;
                choice += ", and SYSTEM\\Select's \"Default\" names it";
            } else if ((current = copied) != 0) {
                choice += ", and the export's CurrentControlSet is a copy of it";
            } else if ((current = FirstSet(system)) != 0) {
                choice += ", and it is the first control set the export has";
            } else {
                current = 1;
                choice += ", and the export has no control set";
            }
        }
    } else {
        // A fresh machine's: it runs its first and only control set.
        Key* made = AddSubkey(system, kSelectKey);
        for (const char* name : {"Current", "Default", "LastKnownGood"}) SetValue(made, name, REG_DWORD, std::string("\1\0\0\0", 4));
        SetValue(made, "Failed", REG_DWORD, std::string(4, '\0'));
        choice = "the export has no SYSTEM\\Select, and one is made that names it, as on a fresh machine";
    }
    const std::string setName = SetName(current);
    counts->currentControlSet = setName;
    counts->controlSetChoice = choice;

    Key* copy = FindSubkey(system, kCurrentControlSet);
    const Key* set = FindSubkey(system, setName);
    if (copy && !copy->link && !set) {
        copy->name = setName;  // the copy is all the export has of the set
        system->subkeyIndex.Forget();
        counts->controlSetFromCopy = true;
    } else if (copy) {
        counts->controlSetsDiffered = !copy->link && !SameTree(*copy, *set);
        RemoveSubkey(system, kCurrentControlSet);
    }
    const std::string setStoredName = AddSubkey(system, setName)->name;
    Key* link = AddSubkey(system, kCurrentControlSet);
    link->link = true;
    link->values.clear();
    link->valueIndex.Forget();
    SetValue(link, kLinkValueName, REG_LINK, LinkData({system->name, setStoredName}));
}

std::vector<std::string> DescribeImport(const ImportCounts& counts, const std::string& exportFile) {
    std::vector<std::string> lines;
    lines.push_back("HKEY_LOCAL_MACHINE of " + exportFile + ": " + Count(counts.keys, "key", "keys") + " and " +
                    Count(counts.values, "value", "values") + ".");
    const LeftOut& roots = counts.otherRoot;
    if (roots.keys + roots.values > 0)
        lines.push_back("Left out: " + Counted(roots) + " of other roots (" + Examples(roots, ", ", true) + ").");
    struct Reason {
        const LeftOut* left;
        const char* why;
    };
    const Reason reasons[] = {
        {&counts.unusableName, "whose names hold a NUL, which no call can name"},
        {&counts.tooLarge, "larger than 1 MB"},
    };
    for (const Reason& reason : reasons) {
        const LeftOut& left = *reason.left;
        if (left.keys + left.values == 0) continue;
        std::string line = "Left out: " + Counted(left) + " " + reason.why;
        if (left.keys > 0) line += left.keys == 1 ? " (the key with all it holds)" : " (each key with all it holds)";
        const std::string examples = Examples(left, "; ");
        lines.push_back(line + ": " + examples + (examples.size() >= 3 && examples.substr(examples.size() - 3) == "..." ? "" : "."));
    }
    if (lines.size() == 1) lines.push_back("Left out: nothing.");
    lines.push_back(counts.codePageNamed
                        ? "Code page: " + std::to_string(counts.codePage) + ", as the export's " + kCodePageKey +
                              " \"ACP\" names: the ANSI calls convert names and text through it."
                        : std::string("Code page: 1252, the fresh machine's: the export names none that converts here."));
    const std::string& set = counts.currentControlSet;
    std::string line = "CurrentControlSet: a link to " + set +
                       (counts.controlSetChoice.empty() ? ", as SYSTEM\\Select's \"Current\" names"
                                                        : ": " + counts.controlSetChoice);
    if (counts.controlSetFromCopy)
        line += "; the export has no " + set + ": CurrentControlSet's content became " + set;
    else if (counts.controlSetsDiffered)
        line += "; the export's copy of CurrentControlSet differed from " + set + ", whose content is kept";
    lines.push_back(line + ".");
    return lines;
}

}  // namespace standin::regedit4
