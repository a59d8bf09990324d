// What the screen takes of the drawing of pages: their styles, of which the
// desktop is one (terminal_controls.cpp).
#ifndef NATIVE_TERMINAL_CONTROLS_H
#define NATIVE_TERMINAL_CONTROLS_H

#include "terminal_layout.h"

namespace native::terminal {

struct Palette {
    Style desktop, page, caption, captionInactive, frame, disabled;
};

Palette MakePalette(const Capabilities& caps);

}  // namespace native::terminal

#endif  // NATIVE_TERMINAL_CONTROLS_H
