// The geometry of a page on a terminal: dialog units to cells, and the cells
// each control of a page takes, texts wrapped and widened into free cells.
#include "terminal_geometry.h"

#include "ascii.h"

#include <algorithm>

namespace native::terminal {
namespace {

using standin::ControlKind;
using standin::IsShown;
using standin::KindOf;
using standin::StripMnemonic;

// The nearest cell boundary; a half rounds down.
int Nearest(int units, int perCell) { return FloorDiv(2 * units + perCell - 1, 2 * perCell); }

// One-line controls sit on the row that holds their vertical middle.
bool IsOneRow(HWND control) { return control->cy < 2 * kUnitsPerRow; }

// Rounding both edges could put a short text a row away from its middle or give it two rows, so a
// control less than two rows high gets exactly one row, the one holding its vertical middle.
CellRect TextRect(HWND control) {
    CellRect rect = CellsOf(control->x, control->y, control->cx, control->cy);
    if (IsOneRow(control)) {
        rect.top = FloorDiv(control->y + control->cy / 2, kUnitsPerRow);
        rect.height = 1;
    }
    return rect;
}

// Frames take every cell their edges pass through.
CellRect FrameRect(HWND control) {
    CellRect rect;
    // Near edges round down and far edges up. If a column were 4 units, a frame at x 5 with width
    // 6 would run from column 1 to the end of column 2: 5 / 4 gives 1, 11 / 4 rounded up gives 3,
    // so the width is 2.
    rect.left = FloorDiv(control->x, kUnitsPerColumn);
    rect.top = FloorDiv(control->y, kUnitsPerRow);
    rect.width = std::max(1, CeilDiv(control->x + control->cx, kUnitsPerColumn) - rect.left);
    rect.height = std::max(1, CeilDiv(control->y + control->cy, kUnitsPerRow) - rect.top);
    return rect;
}

// Rounds up, so that a last column only partly covered by the page still belongs to it.
int ClientWidth(HWND page) { return CeilDiv(page->cx, kUnitsPerColumn); }
int ClientHeight(HWND page) { return CeilDiv(page->cy, kUnitsPerRow); }

}  // namespace

// Plain division rounds towards zero, which would shift controls at negative coordinates. Here -3
// by 4 gives -((3 + 3) / 4) = -1. The divisor must be positive.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// Rounding up is rounding down mirrored: 5 by 4 becomes -FloorDiv(-5, 4) = 2.
int CeilDiv(int a, int b) { return -FloorDiv(-a, b); }

bool IsStatic(HWND control) { return standin::EqualsIgnoringCase(control->className, "Static"); }

bool IsPush(ControlKind kind) { return kind == ControlKind::PushButton || kind == ControlKind::DefaultPushButton; }

// The static type decides first, and only then the size. A control that is thin both ways counts
// as horizontal, because its height is tested before its width.
FrameShape ShapeOf(HWND control) {
    if (IsStatic(control)) {
        DWORD type = control->style & SS_TYPEMASK;
        if (type == SS_ETCHEDHORZ) return FrameShape::Horizontal;
        if (type == SS_ETCHEDVERT) return FrameShape::Vertical;
        if (type == SS_BLACKRECT || type == SS_GRAYRECT || type == SS_WHITERECT) return FrameShape::Filled;
    }
    if (control->cy <= kUnitsPerRow / 2) return FrameShape::Horizontal;
    if (control->cx <= kUnitsPerColumn / 2) return FrameShape::Vertical;
    return FrameShape::Box;
}

// An edge is drawn in the cells around the control's rectangle, so Claims reserves one more ring
// for it and MakeRoomBelow counts one more row above and below.
bool HasEdge(HWND control) {
    return (control->exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)) || (control->style & WS_BORDER) ||
           (KindOf(control) == ControlKind::Text && (control->style & SS_SUNKEN));
}

// ---------------------------------------------------------------- occupancy

// Which control claims each cell of a page's client area, so that a text or
// a label may spread only into cells nothing else uses.
class Occupancy {
public:
    // The cells are kept row by row and start out null, which means unclaimed.
    Occupancy(int width, int height) : width_(width), height_(height), owners_(static_cast<size_t>(width * height)) {}

    // A later claim replaces an earlier one on the same cell. Parts outside the client area are
    // ignored. The test covers the column too, as a column past the right edge would otherwise
    // index into the next row.
    void Claim(int left, int top, int width, int height, HWND owner) {
        for (int r = top; r < top + height; ++r)
            for (int c = left; c < left + width; ++c)
                if (Inside(c, r)) owners_[static_cast<size_t>(r * width_ + c)] = owner;
    }
    // Leaves the inside unclaimed, so that a text within a group box can still spread there.
    void ClaimRing(int left, int top, int width, int height, HWND owner) {
        Claim(left, top, width, 1, owner);
        Claim(left, top + height - 1, width, 1, owner);
        Claim(left, top, 1, height, owner);
        Claim(left + width - 1, top, 1, height, owner);
    }
    // Free for `self`: inside the client area and claimed by nothing else.
    bool Free(int col, int row, HWND self) const {
        if (!Inside(col, row)) return false;
        HWND owner = owners_[static_cast<size_t>(row * width_ + col)];
        return !owner || owner == self;
    }
    bool FreeSpan(int left, int row, int width, HWND self) const {
        for (int c = left; c < left + width; ++c)
            if (!Free(c, row, self)) return false;
        return true;
    }
    bool FreeColumn(int col, int top, int height, HWND self) const {
        for (int r = top; r < top + height; ++r)
            if (!Free(col, r, self)) return false;
        return true;
    }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    bool Inside(int c, int r) const { return c >= 0 && r >= 0 && c < width_ && r < height_; }
    int width_, height_;
    std::vector<HWND> owners_;
};

// Works in two passes: every shown control gets its starting cells before any text grows, so a
// text cannot spread over a control that comes later in the list. Texts are fitted in child order,
// and each sees the growth and the moves made by those before it.
PageLayout::PageLayout(HWND page) : page_(page), width_(ClientWidth(page)), height_(ClientHeight(page)) {
    for (HWND control : page->children)
        if (IsShown(control)) placements_[control] = Initial(control);
    for (HWND control : page->children)
        if (IsShown(control) && KindOf(control) == ControlKind::Text) FitText(control);
}

// Builds a fresh claims map on every call, so the answer reflects the current placements, at the
// cost of going over all the controls.
bool PageLayout::FreeSpan(int left, int row, int width, HWND self) const {
    return Claims().FreeSpan(left, row, width, self);
}

Placement PageLayout::Initial(HWND control) {
    Placement p;
    ControlKind kind = KindOf(control);
    switch (kind) {
    case ControlKind::Frame:
        p.rect = FrameRect(control);
        // FrameRect can give a thin line two rows when it straddles a boundary. A line is
        // therefore reduced to the one row, or the one column, that holds its middle.
        if (ShapeOf(control) == FrameShape::Horizontal) {
            p.rect.top = FloorDiv(control->y + control->cy / 2, kUnitsPerRow);
            p.rect.height = 1;
        } else if (ShapeOf(control) == FrameShape::Vertical) {
            p.rect.left = FloorDiv(control->x + control->cx / 2, kUnitsPerColumn);
            p.rect.width = 1;
        }
        break;
    case ControlKind::Text: p.rect = TextRect(control); break;
    case ControlKind::Icon:
    case ControlKind::Bitmap:
    case ControlKind::Other: p.rect = CellsOf(control->x, control->y, control->cx, control->cy); break;
    default:
        // Buttons show one line, on the row of their middle.
        p.rect = CellsOf(control->x, control->y, control->cx, control->cy);
        p.rect.top = FloorDiv(control->y + control->cy / 2, kUnitsPerRow);
        p.rect.height = 1;
        break;
    }
    return p;
}

// Derived anew from the placements and never stored, so it cannot go stale inside the class. A
// caller that moves controls afterwards still holds the old picture.
Occupancy PageLayout::Claims() const {
    Occupancy claims(width_, height_);
    for (HWND control : page_->children) {
        auto found = placements_.find(control);
        // Hidden controls have no placement and so take no cells.
        if (found == placements_.end()) continue;
        const CellRect& r = found->second.rect;
        if (KindOf(control) == ControlKind::Frame && ShapeOf(control) == FrameShape::Box)
            claims.ClaimRing(r.left, r.top, r.width, r.height, control);
        else
            claims.Claim(r.left, r.top, r.width, r.height, control);
        if (HasEdge(control)) claims.ClaimRing(r.left - 1, r.top - 1, r.width + 2, r.height + 2, control);
    }
    return claims;
}

bool PageLayout::Wraps(HWND control) {
    DWORD type = control->style & SS_TYPEMASK;
    return type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT;
}

// Recomputes the lines for the current width. Each offset is where its line starts in the text
// after the mnemonic has been stripped, not in the control's raw text.
void PageLayout::Wrap(HWND control, Placement* p) {
    std::string text = (control->style & SS_NOPREFIX) ? control->text : StripMnemonic(control->text, &p->mnemonic);
    if (Wraps(control)) {
        p->lines = WrapText(text, p->rect.width, &p->offsets);
        return;
    }
    // Types that do not wrap break only at newlines: "ab\ncd" gives the lines "ab" and "cd" with
    // offsets 0 and 3. A newline at the end adds an empty line here, which WrapText does not do.
    p->lines.clear();
    p->offsets.clear();
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        p->lines.push_back(text.substr(start, end - start));
        p->offsets.push_back(static_cast<int>(start));
    }
    p->lines.push_back(text.substr(start));
    p->offsets.push_back(static_cast<int>(start));
}

// A text that needs more lines than its rectangle holds takes free
// columns to its right, and then to its left, when that is enough; else
// free rows below it; else both, moving the controls right below it down
// into free rows when they lie wholly below it.
void PageLayout::FitText(HWND control) {
    Placement& p = placements_[control];
    Wrap(control, &p);
    if (!Wraps(control) || HasEdge(control) || !Short(p)) {
        p.cut = Short(p);
        return;
    }
    // This picture is taken once and not updated while the text grows. That works because cells
    // owned by the text itself count as free for it.
    const Occupancy claims = Claims();
    const Placement original = p;
    Widen(control, &p, claims, false);
    if (!Short(p)) return;
    Widen(control, &p, claims, true);
    if (!Short(p)) return;
    // Widening alone was not enough, so its columns are given back before rows are tried.
    // Otherwise the text would keep a width that gained nothing and might block the rows below it.
    p = original;
    Lengthen(control, &p, claims);
    if (!Short(p)) return;
    Widen(control, &p, claims, false);
    if (Short(p)) MakeRoomBelow(control, static_cast<int>(p.lines.size()) - p.rect.height, claims);
    if (Short(p)) Widen(control, &p, claims, true);
    // Whatever still does not fit is marked as cut.
    p.cut = Short(p);
}

// Grows one column at a time and wraps again after each, so the text takes no more width than it
// needs. The column must be free over the text's full height. Growth stops one column short of
// either side of the client area: in a page 40 columns wide the text ends by column 38.
void PageLayout::Widen(HWND control, Placement* p, const Occupancy& claims, bool leftwards) {
    while (Short(*p) && !leftwards && p->rect.left + p->rect.width < width_ - 1 &&
           claims.FreeColumn(p->rect.left + p->rect.width, p->rect.top, p->rect.height, control)) {
        ++p->rect.width;
        Wrap(control, p);
    }
    while (Short(*p) && leftwards && p->rect.left > 1 &&
           claims.FreeColumn(p->rect.left - 1, p->rect.top, p->rect.height, control)) {
        --p->rect.left;
        ++p->rect.width;
        Wrap(control, p);
    }
}

// The width stays the same, so the lines need no new wrapping.
void PageLayout::Lengthen(HWND control, Placement* p, const Occupancy& claims) {
    while (Short(*p) && claims.FreeSpan(p->rect.left, p->rect.top + p->rect.height, p->rect.width, control))
        ++p->rect.height;
}

// Finds the first rows below the text that are empty across the whole page and shifts everything
// between into them. With the text ending before row 4, a button on row 4 and row 5 empty, one
// needed row moves the button to row 5 and gives row 4 to the text.
void PageLayout::MakeRoomBelow(HWND text, int needed, const Occupancy& claims) {
    Placement& p = placements_[text];
    const int bottom = p.rect.top + p.rect.height;
    // A null self makes the cells of every control count as taken, the text's own included.
    auto rowFree = [&](int row) { return claims.FreeSpan(0, row, width_, nullptr); };
    int firstFree = bottom;
    while (firstFree < height_ && !rowFree(firstFree)) ++firstFree;
    int spare = 0;
    while (spare < needed && firstFree + spare < height_ && rowFree(firstFree + spare)) ++spare;
    // Fewer free rows than needed are still used; only none at all gives up.
    if (spare == 0) return;
    std::vector<HWND> band;
    for (auto& [control, placement] : placements_) {
        if (control == text) continue;
        const CellRect& r = placement.rect;
        int top = r.top - (HasEdge(control) ? 1 : 0);
        int end = r.top + r.height + (HasEdge(control) ? 1 : 0);
        // Controls that end above the text's bottom, or start at or after the free rows, stay
        // where they are.
        if (end <= bottom || top >= firstFree) continue;
        // Nothing has been moved yet at this point, so returning leaves the page as it was. This
        // is why the controls are collected first and shifted in a second loop.
        if (top < bottom) return;  // beside the text as well as below it
        band.push_back(control);
    }
    // All move by the same number of rows, which keeps their distances and cannot make them
    // overlap one another.
    for (HWND control : band) placements_[control].rect.top += spare;
    p.rect.height += spare;
}

// ---------------------------------------------------------------- pages

CellRect CellsOf(int x, int y, int cx, int cy) {
    // Both edges are rounded, and the size is their difference, so controls that touch in dialog
    // units also touch in cells. If a row were 8 units, a control at y 3 with height 8 would take
    // row 0 and its neighbour at y 11 would start on row 1. Even an empty control gets one cell.
    CellRect rect;
    rect.left = Nearest(x, kUnitsPerColumn);
    rect.top = Nearest(y, kUnitsPerRow);
    rect.width = std::max(1, Nearest(x + cx, kUnitsPerColumn) - rect.left);
    rect.height = std::max(1, Nearest(y + cy, kUnitsPerRow) - rect.top);
    return rect;
}

void PageSize(HWND page, int* width, int* height) {
    // A border on each side; the caption bar is the top border.
    *width = ClientWidth(page) + 2;
    *height = ClientHeight(page) + 2;
}

// Breaks at blanks where it can and counts width in bytes. "one two three" at width 7 gives "one
// two" and "three" with offsets 0 and 8. A word longer than the width is split: "abcdefgh" at
// width 3 gives "abc", "def" and "gh".
std::vector<std::string> WrapText(const std::string& text, int width, std::vector<int>* offsets) {
    std::vector<std::string> lines;
    if (offsets) offsets->clear();
    // A width below 1 would keep the loop from advancing.
    width = std::max(1, width);
    const size_t n = text.size();
    size_t pos = 0;
    auto add = [&](size_t start, size_t end) {
        while (end > start && text[end - 1] == ' ') --end;
        lines.push_back(text.substr(start, end - start));
        if (offsets) offsets->push_back(static_cast<int>(start));
    };
    while (pos < n) {
        size_t limit = std::min(n, pos + static_cast<size_t>(width));
        size_t newline = text.find('\n', pos);
        // A newline exactly at the limit counts as well, so a line that fills the width is ended
        // by its own newline and not broken earlier at a blank.
        if (newline != std::string::npos && newline <= limit) {
            add(pos, newline);
            pos = newline + 1;
            continue;
        }
        if (limit == n) {
            add(pos, n);
            break;
        }
        size_t breakAt;
        // The blank just past the last column does not need room, so the line may use its full
        // width.
        if (text[limit] == ' ') {
            breakAt = limit;
        } else {
            size_t blank = text.rfind(' ', limit);
            // A blank at the start of the line is no use as a break, since it would leave the line
            // empty; the word is then cut at the limit.
            breakAt = (blank != std::string::npos && blank > pos) ? blank : limit;
        }
        add(pos, breakAt);
        // Blanks at a break are dropped, and the next offset points at the following word. Blanks
        // after a newline are kept, because that branch does not come here.
        pos = breakAt;
        while (pos < n && text[pos] == ' ') ++pos;
    }
    // An empty text still yields one empty line, so callers always have a first line and offset.
    if (lines.empty()) {
        lines.emplace_back();
        if (offsets) offsets->push_back(0);
    }
    return lines;
}

}  // namespace native::terminal
