// The front-ends of the native program.
#ifndef NATIVE_FRONTENDS_H
#define NATIVE_FRONTENDS_H

#include "window_system.h"

#include <cstdio>
#include <memory>
#include <string>

namespace native {

// Driven by a test tool over a connected socket or pipe pair: it asks for the
// active page's state and sends clicks and keys, one line at a time. With
// `trace`, each page is printed to `trace` when it is shown.
std::unique_ptr<standin::FrontEnd> MakeControlFrontEnd(int fd, FILE* trace);

// Shows the pages on the terminal of standard input and output and takes the
// user's keys and mouse clicks there. Null, with the reason, when the
// terminal cannot be driven. The terminal is restored when it is destroyed
// or the program exits.
std::unique_ptr<standin::FrontEnd> MakeTerminalFrontEnd(std::string* error);

}  // namespace native

#endif  // NATIVE_FRONTENDS_H
