// What the drawing of a page and the screen take of a page's geometry: the
// cells of dialog units, and the cells of each control (terminal_geometry.cpp).
#ifndef NATIVE_TERMINAL_GEOMETRY_H
#define NATIVE_TERMINAL_GEOMETRY_H

#include "terminal_layout.h"

#include <map>
#include <string>
#include <vector>

namespace native::terminal {

int FloorDiv(int a, int b);
int CeilDiv(int a, int b);

bool IsStatic(HWND control);

bool IsPush(standin::ControlKind kind);

enum class FrameShape { Box, Horizontal, Vertical, Filled };

FrameShape ShapeOf(HWND control);

bool HasEdge(HWND control);

// Where a control lies on the page, in client cells. A text also keeps the
// lines it is drawn in.
struct Placement {
    CellRect rect;
    std::vector<std::string> lines;
    std::vector<int> offsets;
    int mnemonic = -1;
    bool cut = false;  // the text needs more lines than it has
};

class Occupancy;

// The cells of each visible control, worked out before anything is drawn.
class PageLayout {
public:
    explicit PageLayout(HWND page);

    const Placement& Of(HWND control) const { return placements_.at(control); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Whether the cells beyond a control's own are free.
    bool FreeSpan(int left, int row, int width, HWND self) const;

private:
    static Placement Initial(HWND control);
    Occupancy Claims() const;
    static bool Wraps(HWND control);
    static void Wrap(HWND control, Placement* p);
    static bool Short(const Placement& p) { return static_cast<int>(p.lines.size()) > p.rect.height; }
    void FitText(HWND control);
    void Widen(HWND control, Placement* p, const Occupancy& claims, bool leftwards);
    void Lengthen(HWND control, Placement* p, const Occupancy& claims);
    void MakeRoomBelow(HWND text, int needed, const Occupancy& claims);

    HWND page_;
    int width_, height_;
    std::map<HWND, Placement> placements_;
};

}  // namespace native::terminal

#endif  // NATIVE_TERMINAL_GEOMETRY_H
