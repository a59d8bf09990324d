// The program's own resources, as windres compiled them from resources/setup.rc
// and the build embedded them: found by type and number, and dialog templates
// read as the Windows dialog manager reads them.
#ifndef STANDIN_MODULE_RESOURCES_H
#define STANDIN_MODULE_RESOURCES_H

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace standin {

inline constexpr WORD kResourceBitmap = 2;
inline constexpr WORD kResourceIcon = 3;
inline constexpr WORD kResourceDialog = 5;
inline constexpr WORD kResourceGroupIcon = 14;

struct ResourceData {
    const unsigned char* bytes = nullptr;
    size_t size = 0;
};

// Finds a resource with a numeric type and name. False when there is none.
bool FindResourceData(WORD type, WORD name, ResourceData* found);

// A name or a class in a template: a number or a text.
struct NameOrOrdinal {
    bool isOrdinal = false;
    WORD ordinal = 0;
    std::string text;
};

struct DialogItemTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    int id = 0;  // sign-extended from the template's 16 bits, so IDC_STATIC is -1
    NameOrOrdinal windowClass;
    NameOrOrdinal title;
};

struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    NameOrOrdinal menu;
    NameOrOrdinal windowClass;
    std::string caption;
    WORD pointSize = 0;
    std::string faceName;
    std::vector<DialogItemTemplate> items;
};

// Reads a DLGTEMPLATE or DLGTEMPLATEEX. False, with the reason, when the
// bytes are not a well-formed template.
bool ParseDialogTemplate(const unsigned char* bytes, size_t size, DialogTemplate* dialog,
                         std::string* error);

// The standard class name of a predefined control atom (0x80 "Button", ...).
std::string PredefinedClassName(WORD atom);

}  // namespace standin

#endif  // STANDIN_MODULE_RESOURCES_H
