// The names resource.h gives to pages and controls, so that a scenario says
// "page IDD_PORT" and "click IDC_NEXT" and cannot drift from the numbers the
// program is built with.
#ifndef RUNNER_RESOURCE_NAMES_H
#define RUNNER_RESOURCE_NAMES_H

#include <map>
#include <string>

using ResourceNames = std::map<std::string, int>;

// Reads every "#define NAME NUMBER" of a header (decimal or 0x hexadecimal,
// perhaps negative or in parentheses; a comment may follow), then adds the
// dialog manager's IDOK and IDCANCEL unless the header names them. False,
// with the reason, when the file cannot be read or holds no such name.
bool ReadResourceNames(const std::string& path, ResourceNames* names, std::string* error);

#endif  // RUNNER_RESOURCE_NAMES_H
