// A whole screen laid out: the open pages, each where it belongs, or a
// message when they do not fit; and the control under a cell.
#include "terminal_controls.h"
#include "terminal_geometry.h"

#include <algorithm>
#include <string>

namespace native::terminal {
namespace {

using standin::ActivePage;
using standin::IsShown;
using standin::OpenPages;

}  // namespace

// Measures first, then draws: no page is painted until the largest width and height among the
// shown pages are known to fit. On a terminal that is too small, the canvas carries only the
// message, and tooSmall is set.
Screen LayOutScreen(int width, int height, const Capabilities& caps) {
    Screen screen;
    Palette palette = MakePalette(caps);
    screen.canvas = Canvas(width, height, palette.desktop);

    std::vector<HWND> shown;
    for (HWND page : OpenPages())
        if (IsShown(page)) shown.push_back(page);
    // The two maxima may come from different pages: pages of 60 x 10 and 40 x 20 need 60 x 20.
    int needWidth = 0, needHeight = 0;
    for (HWND page : shown) {
        int w, h;
        PageSize(page, &w, &h);
        needWidth = std::max(needWidth, w);
        needHeight = std::max(needHeight, h);
    }
    if (needWidth > width || needHeight > height) {
        screen.tooSmall = true;
        std::string message = "The terminal is too small for the setup pages: they need " +
                              std::to_string(needWidth) + " x " + std::to_string(needHeight) +
                              " characters, this one has " + std::to_string(width) + " x " +
                              std::to_string(height) + ". Please make it larger.";
        // Two columns are kept free as a margin; the lower bound of 1 keeps the wrap width
        // positive on a terminal of one or two columns.
        std::vector<std::string> lines = WrapText(message, std::max(1, width - 2), nullptr);
        int top = std::max(0, (height - static_cast<int>(lines.size())) / 2);
        for (size_t i = 0; i < lines.size(); ++i) {
            int col = std::max(0, (width - static_cast<int>(lines[i].size())) / 2);
            screen.canvas.Text(col, top + static_cast<int>(i), lines[i], palette.desktop);
        }
        return screen;
    }

    HWND active = ActivePage();
    // Pages are drawn in opening order, so a later page covers the earlier ones where they
    // overlap.
    for (HWND page : shown) {
        int w, h;
        PageSize(page, &w, &h);
        int col, row;
        if (page->style & DS_CENTER) {
            col = (width - w) / 2;
            row = (height - h) / 2;
        } else {
            // The size check above guarantees that width - w is not negative, so this clamp keeps
            // the whole page on the screen.
            col = std::min(std::max(0, FloorDiv(page->x, kUnitsPerColumn)), width - w);
            row = std::min(std::max(0, FloorDiv(page->y, kUnitsPerRow)), height - h);
        }
        const bool isActive = page == active;
        // Only the active page fills the hit list, so a covered page offers nothing to click.
        bool cursor = DrawPage(&screen.canvas, page, col, row, isActive, caps, isActive ? &screen.hits : nullptr,
                               &screen.cursorCol, &screen.cursorRow);
        if (isActive) screen.cursorShown = cursor;
    }
    return screen;
}

// The first box that contains the cell wins. The result points into hits and is valid only as long
// as that vector is unchanged.
const HitBox* HitAt(const std::vector<HitBox>& hits, int col, int row) {
    for (const HitBox& hit : hits)
        if (hit.Contains(col, row)) return &hit;
    return nullptr;
}

}  // namespace native::terminal
