// The pages as a terminal shows them: each page drawn from its template into a
// grid of character cells, four horizontal and eight vertical dialog units to
// a cell, with a record of which control lies under each cell. No terminal is
// touched here; terminal_frontend.cpp puts the grid on the screen. Made in
// terminal_geometry.cpp, terminal_controls.cpp, terminal_canvas.cpp and
// terminal_screen.cpp.
#ifndef NATIVE_TERMINAL_LAYOUT_H
#define NATIVE_TERMINAL_LAYOUT_H

#include "window_system.h"

#include <cstdint>
#include <string>
#include <vector>

namespace native::terminal {

inline constexpr int kUnitsPerColumn = 4;
inline constexpr int kUnitsPerRow = 8;

// The sixteen colours of a terminal, in its own numbering (0-7 normal,
// 8-15 bright).
enum Colour : uint8_t {
    kBlack, kRed, kGreen, kYellow, kBlue, kMagenta, kCyan, kWhite,
    kGrey, kBrightRed, kBrightGreen, kBrightYellow, kBrightBlue, kBrightMagenta, kBrightCyan, kBrightWhite,
};

enum Attribute : uint8_t {
    kBold = 1, kUnderline = 2, kReverse = 4, kDim = 8, kItalic = 16,
};

struct Style {
    Colour fg = kBlack;
    Colour bg = kWhite;
    uint8_t attributes = 0;
};

// Glyphs beyond ASCII, drawn as the terminal can.
enum class Special : uint8_t {
    None, Horizontal, Vertical, TopLeft, TopRight, BottomLeft, BottomRight,
    // The upper half block: the style's foreground above, its background below.
    UpperHalf,
    Ellipsis,
};

// One cell: an ASCII character, or a special glyph.
struct Cell {
    char glyph = ' ';
    Special special = Special::None;
    Style style;
};

class Canvas {
public:
    Canvas(int width, int height, Style fill);
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Cells outside the canvas are ignored, so callers may draw partly off it.
    void Put(int col, int row, char glyph, Style style);
    void PutSpecial(int col, int row, Special special, Style style);
    void Text(int col, int row, const std::string& text, Style style);
    void Fill(int left, int top, int width, int height, Style style);
    void Box(int left, int top, int width, int height, Style style);
    void HorizontalLine(int left, int row, int width, Style style);
    void VerticalLine(int col, int top, int height, Style style);

    const Cell& At(int col, int row) const { return cells_[static_cast<size_t>(row * width_ + col)]; }
    bool Inside(int col, int row) const { return col >= 0 && row >= 0 && col < width_ && row < height_; }

    // The visible text of one row, for tests and plain terminals.
    std::string RowText(int row) const;

private:
    int width_;
    int height_;
    std::vector<Cell> cells_;
};

// A place on the screen that takes a click.
struct HitBox {
    enum class Target { Control, CloseBox } target = Target::Control;
    int controlId = 0;
    int left = 0, top = 0, width = 0, height = 0;
    bool Contains(int col, int row) const {
        return col >= left && col < left + width && row >= top && row < top + height;
    }
};

// What the terminal can show.
struct Capabilities {
    bool colour = true;     // sixteen colours, else two
    bool halfBlocks = true; // UTF-8 block characters for pictures
};

// The cell rectangle of a dialog-unit rectangle.
struct CellRect {
    int left = 0, top = 0, width = 0, height = 0;
};
CellRect CellsOf(int x, int y, int cx, int cy);

// The size of a page on screen, its border and caption included.
void PageSize(HWND page, int* width, int* height);

// Draws the page with its top-left corner at (col, row). When `active`, the
// page's clickable places are appended to *hits, topmost first. True, with
// the cell the cursor belongs in (the focused control's mark or label), when
// a control of the page has the focus.
bool DrawPage(Canvas* canvas, HWND page, int col, int row, bool active, const Capabilities& caps,
              std::vector<HitBox>* hits, int* cursorCol, int* cursorRow);

// Lays out a whole screen of the given size: the visible open pages, bottom
// first, each centred; or, when the screen cannot hold them, a message.
// The hit boxes are those of the active page.
struct Screen {
    Canvas canvas{1, 1, Style{}};
    std::vector<HitBox> hits;
    bool tooSmall = false;
    bool cursorShown = false;
    int cursorCol = 0, cursorRow = 0;
};
Screen LayOutScreen(int width, int height, const Capabilities& caps);

// The control or close box under a cell, or nullptr.
const HitBox* HitAt(const std::vector<HitBox>& hits, int col, int row);

// Word-wraps a text into lines of at most `width` characters, as a static
// control does: breaks at blanks, blanks at a break dropped, '\n' breaks, a
// word longer than a line broken where the line ends. Each line's offset in
// the text is put into *offsets.
std::vector<std::string> WrapText(const std::string& text, int width, std::vector<int>* offsets);

}  // namespace native::terminal

#endif  // NATIVE_TERMINAL_LAYOUT_H
