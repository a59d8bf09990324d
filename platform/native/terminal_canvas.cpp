// The canvas: a grid of cells a page is drawn into, and its rows as text.
#include "terminal_layout.h"

#include <algorithm>

namespace native::terminal {

Canvas::Canvas(int width, int height, Style fill)
    : width_(std::max(1, width)), height_(std::max(1, height)), cells_(static_cast<size_t>(width_ * height_)) {
    for (Cell& cell : cells_) cell.style = fill;
}

void Canvas::Put(int col, int row, char glyph, Style style) {
    if (!Inside(col, row)) return;
    Cell& cell = cells_[static_cast<size_t>(row * width_ + col)];
    cell.glyph = (glyph >= 0x20 && glyph < 0x7F) ? glyph : '?';
    cell.special = Special::None;
    cell.style = style;
}

void Canvas::PutSpecial(int col, int row, Special special, Style style) {
    if (!Inside(col, row)) return;
    Cell& cell = cells_[static_cast<size_t>(row * width_ + col)];
    cell.glyph = ' ';
    cell.special = special;
    cell.style = style;
}

void Canvas::Text(int col, int row, const std::string& text, Style style) {
    for (size_t i = 0; i < text.size(); ++i) Put(col + static_cast<int>(i), row, text[i], style);
}

void Canvas::Fill(int left, int top, int width, int height, Style style) {
    for (int r = top; r < top + height; ++r)
        for (int c = left; c < left + width; ++c) Put(c, r, ' ', style);
}

void Canvas::Box(int left, int top, int width, int height, Style style) {
    if (width < 2 || height < 2) return;
    HorizontalLine(left + 1, top, width - 2, style);
    HorizontalLine(left + 1, top + height - 1, width - 2, style);
    VerticalLine(left, top + 1, height - 2, style);
    VerticalLine(left + width - 1, top + 1, height - 2, style);
    PutSpecial(left, top, Special::TopLeft, style);
    PutSpecial(left + width - 1, top, Special::TopRight, style);
    PutSpecial(left, top + height - 1, Special::BottomLeft, style);
    PutSpecial(left + width - 1, top + height - 1, Special::BottomRight, style);
}

void Canvas::HorizontalLine(int left, int row, int width, Style style) {
    for (int c = left; c < left + width; ++c) PutSpecial(c, row, Special::Horizontal, style);
}

void Canvas::VerticalLine(int col, int top, int height, Style style) {
    for (int r = top; r < top + height; ++r) PutSpecial(col, r, Special::Vertical, style);
}

std::string Canvas::RowText(int row) const {
    std::string text;
    if (row < 0 || row >= height_) return text;
    for (int col = 0; col < width_; ++col) {
        const Cell& cell = At(col, row);
        switch (cell.special) {
        case Special::None: text += cell.glyph; break;
        case Special::Horizontal: text += '-'; break;
        case Special::Vertical: text += '|'; break;
        case Special::TopLeft:
        case Special::TopRight:
        case Special::BottomLeft:
        case Special::BottomRight: text += '+'; break;
        case Special::UpperHalf: text += '#'; break;
        case Special::Ellipsis: text += '~'; break;
        }
    }
    return text;
}

}  // namespace native::terminal
