// The front-ends of the native program.
#ifndef STANDIN_FRONTENDS_H
#define STANDIN_FRONTENDS_H

#include "window_system.h"

#include <cstdio>
#include <memory>

namespace standin {

// Driven by a test tool over a connected socket or pipe pair: it asks for the
// active page's state and sends clicks and keys, one line at a time. With
// `trace`, each page is printed to `trace` when it is shown.
std::unique_ptr<FrontEnd> MakeControlFrontEnd(int fd, FILE* trace);

}  // namespace standin

#endif  // STANDIN_FRONTENDS_H
