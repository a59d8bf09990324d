/*
 * Turns the open dialog pages into character cells on a canvas, together with the mouse targets
 * and the cursor position. LayOutScreen places the shown pages and calls DrawPage for each, or
 * writes a message when the terminal is too small. DrawPage first builds a PageLayout, which fixes
 * the cells of the visible controls and lets long texts grow into unclaimed cells, and only then
 * draws them, bottom of the z-order first. The drawing functions share one PageDrawing and work in
 * client cells; PutClient and PutClientSpecial clip to the client area and add the page's origin
 * before the Canvas stores a cell.
 */
#include "terminal_layout.h"

#include "ascii.h"

#include "terminal_pictures.h"

// The program's resource numbers: the lettering of its bitmaps is named below.
#include "resource.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <map>

namespace native::terminal {
namespace {

using standin::ActivePage;
using standin::ControlKind;
using standin::IsEnabled;
using standin::IsShown;
using standin::KindOf;
using standin::OpenPages;
using standin::StripMnemonic;

// A picture's pixels per cell: the base units of the pages' 10-point System
// font are 8 x 16 pixels, so one pixel is half a dialog unit either way.
constexpr int kPixelsPerColumn = 8;
constexpr int kPixelsPerRow = 16;


// What a bitmap of the program says: lettering, which no cell can show as
// pixels, is written out.
struct BitmapLabel {
    WORD id;
    const char* text;
};
// DrawBitmap searches this table by resource number. A bitmap that is not listed is shown as the
// word "bitmap" and its number.
constexpr BitmapLabel kBitmapLabels[] = {
    {IDB_LOGO, "Quorvane"},
    {IDB_WELCOME, "Welcome"},
};

// Rounds towards minus infinity, where plain C++ division rounds towards zero, so positions left
// of or above the origin keep their cell: -1 over 8 gives -((1 + 7) / 8) = -1, not 0. The divisor
// must be positive.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// Rounding up is rounding down of the negated value: 9 over 4 becomes -FloorDiv(-9, 4) = 3.
int CeilDiv(int a, int b) { return -FloorDiv(-a, b); }
// The nearest cell boundary; a half rounds down.
int Nearest(int units, int perCell) { return FloorDiv(2 * units + perCell - 1, 2 * perCell); }

// ---------------------------------------------------------------- styles

struct Palette {
    Style desktop, page, caption, captionInactive, frame, disabled;
};

// Without colour the palette has only white on black, so the parts are told apart by attributes:
// captions by reverse, the active one also by bold, and disabled controls by dim. Frames then look
// like the page itself.
Palette MakePalette(const Capabilities& caps) {
    Palette p;
    if (caps.colour) {
        p.desktop = {kBlack, kCyan, 0};
        p.page = {kBlack, kWhite, 0};
        p.caption = {kBrightWhite, kBlue, kBold};
        p.captionInactive = {kWhite, kGrey, 0};
        p.frame = {kGrey, kWhite, 0};
        p.disabled = {kGrey, kWhite, 0};
    } else {
        p.desktop = {kWhite, kBlack, 0};
        p.page = {kWhite, kBlack, 0};
        p.caption = {kWhite, kBlack, kReverse | kBold};
        p.captionInactive = {kWhite, kBlack, kReverse};
        p.frame = p.page;
        p.disabled = {kWhite, kBlack, kDim};
    }
    return p;
}

// The nearest of the sixteen terminal colours to an RGB colour, each taken
// as the Windows 16-colour display shows it (terminal colour 1 is maroon,
// 3 olive, 7 silver, 8 grey, and so on).
Colour NearestColour(int32_t rgb) {
    // The index in this table is the result, so its order must stay that of the Colour values.
    static constexpr std::array<int32_t, 16> kRgb = {
        0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
        0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
    };
    long best = LONG_MAX;
    size_t bestIndex = 0;
    for (size_t i = 0; i < kRgb.size(); ++i) {
        long dr = ((rgb >> 16) & 0xFF) - ((kRgb[i] >> 16) & 0xFF);
        long dg = ((rgb >> 8) & 0xFF) - ((kRgb[i] >> 8) & 0xFF);
        long db = (rgb & 0xFF) - (kRgb[i] & 0xFF);
        // Squared distance over the three channels. The comparison below is strict, so a tie goes
        // to the lower index: 0x404040 is 3 * 64 * 64 = 12288 from both 0x000000 and 0x808080, and
        // gives 0.
        long distance = dr * dr + dg * dg + db * db;
        if (distance < best) {
            best = distance;
            bestIndex = i;
        }
    }
    return static_cast<Colour>(bestIndex);
}

// ---------------------------------------------------------------- occupancy

// Which control claims each cell of a page's client area, so that a text or
// a label may spread only into cells nothing else uses.
class Occupancy {
public:
    // The owners start as null, which means unclaimed.
    Occupancy(int width, int height) : width_(width), height_(height), owners_(static_cast<size_t>(width * height)) {}

    // Cells outside the client area are skipped, so a rectangle may hang over the edge. Where two
    // claims overlap, the later one wins.
    void Claim(int left, int top, int width, int height, HWND owner) {
        for (int r = top; r < top + height; ++r)
            for (int c = left; c < left + width; ++c)
                if (Inside(c, r)) owners_[static_cast<size_t>(r * width_ + c)] = owner;
    }
    // Claims only the outline and leaves the inside as it was, so what lies within a box can still
    // spread there.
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
    // A span of no cells counts as free. One that leaves the client area does not, which is what
    // stops a growing text at the page's edge.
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
    // Row by row: the cell at column c and row r is at r * width_ + c.
    std::vector<HWND> owners_;
};

// ---------------------------------------------------------------- controls

bool IsStatic(HWND control) { return standin::EqualsIgnoringCase(control->className, "Static"); }

bool IsPush(ControlKind kind) { return kind == ControlKind::PushButton || kind == ControlKind::DefaultPushButton; }

// One-line controls sit on the row that holds their vertical middle.
bool IsOneRow(HWND control) { return control->cy < 2 * kUnitsPerRow; }

// Taking the row of the middle gives a label the same row as a button with the same middle, since
// Initial places buttons by that rule too. With 8 units to a row, y = 12 and cy = 8 have their
// middle at 16, so row 2, while rounding the top edge would give row 1.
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
    rect.left = FloorDiv(control->x, kUnitsPerColumn);
    rect.top = FloorDiv(control->y, kUnitsPerRow);
    // The near edge rounds down and the far edge up. Vertically, with 8 units to a row, y = 6 and
    // cy = 12 run from row 0 to CeilDiv(18, 8) = 3, so three rows; CellsOf would give just row 1.
    rect.width = std::max(1, CeilDiv(control->x + control->cx, kUnitsPerColumn) - rect.left);
    rect.height = std::max(1, CeilDiv(control->y + control->cy, kUnitsPerRow) - rect.top);
    return rect;
}

enum class FrameShape { Box, Horizontal, Vertical, Filled };

// The static types are tested first and only for static controls, because the same style bits mean
// something else for a button. Whatever remains is judged by its size: half a cell or thinner is a
// line, the rest a box.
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

// An edge takes a ring of cells just outside the control's rectangle. Claims, MakeRoomBelow and
// DrawText rely on this and must agree on it. SS_SUNKEN counts only for texts; the other kinds
// need a border or an edge style.
bool HasEdge(HWND control) {
    return (control->exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)) || (control->style & WS_BORDER) ||
           (KindOf(control) == ControlKind::Text && (control->style & SS_SUNKEN));
}

// A cell that the page covers only in part still counts, so nothing at the right or bottom edge is
// lost.
int ClientWidth(HWND page) { return CeilDiv(page->cx, kUnitsPerColumn); }
int ClientHeight(HWND page) { return CeilDiv(page->cy, kUnitsPerRow); }

// Where a control lies on the page, in client cells. A text also keeps the
// lines it is drawn in.
struct Placement {
    CellRect rect;
    // Runs parallel to offsets: entry i of both describes the same line.
    std::vector<std::string> lines;
    // The index in the whole text, after the mnemonic mark is stripped, at which each line starts.
    // DrawText needs it to find the mnemonic within a line.
    std::vector<int> offsets;
    // An index into the whole stripped text, not into one line; -1 when there is none.
    int mnemonic = -1;
    bool cut = false;  // the text needs more lines than it has
};

// The cells of each visible control, worked out before anything is drawn.
class PageLayout {
public:
    // Two passes, in this order: fitting a text asks which cells the other controls claim, so
    // every shown control needs its first rectangle before any text grows.
    explicit PageLayout(HWND page) : page_(page), width_(ClientWidth(page)), height_(ClientHeight(page)) {
        for (HWND control : page->children)
            if (IsShown(control)) placements_[control] = Initial(control);
        // Texts are fitted in the order of the page's children, and each sees the growth of those
        // before it. Changing the order can change which text gets a free column or row.
        for (HWND control : page->children)
            if (IsShown(control) && KindOf(control) == ControlKind::Text) FitText(control);
    }

    // Hidden controls have no placement, and at() throws for them, so callers must ask about shown
    // controls only, as DrawPage does.
    const Placement& Of(HWND control) const { return placements_.at(control); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Whether the cells beyond a control's own are free.
    bool FreeSpan(int left, int row, int width, HWND self) const { return Claims().FreeSpan(left, row, width, self); }

private:
    // The rectangle before any text has grown. Lines of a frame and buttons are put on the row or
    // column of their middle, because rounding their edges could move them to a neighbouring cell.
    // The text lines are left for FitText.
    static Placement Initial(HWND control) {
        Placement p;
        ControlKind kind = KindOf(control);
        switch (kind) {
        case ControlKind::Frame:
            p.rect = FrameRect(control);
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

    // Built afresh from the current placements at each call, so it reflects the texts that have
    // grown and the controls that have moved so far.
    Occupancy Claims() const {
        Occupancy claims(width_, height_);
        // Goes through the children rather than the map, whose order is that of the handles, so
        // that overlapping claims are settled by the page's own order.
        for (HWND control : page_->children) {
            auto found = placements_.find(control);
            if (found == placements_.end()) continue;
            const CellRect& r = found->second.rect;
            // A box claims only its outline. Were the inside claimed too, a text within a group
            // box could find its own surroundings taken.
            if (KindOf(control) == ControlKind::Frame && ShapeOf(control) == FrameShape::Box)
                claims.ClaimRing(r.left, r.top, r.width, r.height, control);
            else
                claims.Claim(r.left, r.top, r.width, r.height, control);
            if (HasEdge(control)) claims.ClaimRing(r.left - 1, r.top - 1, r.width + 2, r.height + 2, control);
        }
        return claims;
    }

    // Other static types break only at the newlines in their text. FitText does not try to grow
    // them, since its steps depend on wrapping anew.
    static bool Wraps(HWND control) {
        DWORD type = control->style & SS_TYPEMASK;
        return type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT;
    }

    // Works out the lines for the rectangle's present width and replaces the earlier ones; the
    // rectangle stays as it is. Whoever changes the width must call this again, or lines and
    // offsets no longer match it. With SS_NOPREFIX the text is kept whole and the mnemonic stays
    // as it was, -1 from the start.
    static void Wrap(HWND control, Placement* p) {
        std::string text = (control->style & SS_NOPREFIX) ? control->text : StripMnemonic(control->text, &p->mnemonic);
        if (Wraps(control)) {
            p->lines = WrapText(text, p->rect.width, &p->offsets);
            return;
        }
        p->lines.clear();
        p->offsets.clear();
        size_t start = 0;
        // "Name:\nPath" gives "Name:" at offset 0 and "Path" at 6. The part after the last newline
        // is added below the loop, so an empty text still has one line.
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            p->lines.push_back(text.substr(start, end - start));
            p->offsets.push_back(static_cast<int>(start));
        }
        p->lines.push_back(text.substr(start));
        p->offsets.push_back(static_cast<int>(start));
    }

    static bool Short(const Placement& p) { return static_cast<int>(p.lines.size()) > p.rect.height; }

    // A text that needs more lines than its rectangle holds takes free
    // columns to its right, and then to its left, when that is enough; else
    // free rows below it; else both, moving the controls right below it down
    // into free rows when they lie wholly below it.
    void FitText(HWND control) {
        // A reference into the map, so the steps below change the stored placement directly, and
        // MakeRoomBelow finds the same one by its key.
        Placement& p = placements_[control];
        Wrap(control, &p);
        // An edged text keeps its rectangle: the growing steps test the cells the text itself
        // would take, not the ring its edge would need around them.
        if (!Wraps(control) || HasEdge(control) || !Short(p)) {
            p.cut = Short(p);
            return;
        }
        // Taken once, before this text grows. Its own cells count as free for it, so the snapshot
        // serves all the widening tries that follow.
        const Occupancy claims = Claims();
        // Kept because widening that does not suffice is undone before rows are tried; otherwise
        // the text would hold columns it gained nothing from.
        const Placement original = p;
        // Say "Choose a folder" has one row of 10 columns. It wraps to "Choose a" and "folder", so
        // it is short; with free cells to its right it widens to 15 columns, where it fits on one
        // line, and stops.
        Widen(control, &p, claims, false);
        if (!Short(p)) return;
        Widen(control, &p, claims, true);
        if (!Short(p)) return;
        p = original;
        Lengthen(control, &p, claims);
        if (!Short(p)) return;
        Widen(control, &p, claims, false);
        if (Short(p)) MakeRoomBelow(control, static_cast<int>(p.lines.size()) - p.rect.height, claims);
        if (Short(p)) Widen(control, &p, claims, true);
        p.cut = Short(p);
    }

    // Takes one column at a time and wraps anew after each, so it stops at the first width that is
    // enough. A column must be free over the full height of the text. The first and last columns
    // of the client area are left alone: in 40 columns a text reaches column 38 at most.
    void Widen(HWND control, Placement* p, const Occupancy& claims, bool leftwards) {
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

    // The width does not change here, so the lines stay valid and need no new wrapping. The bottom
    // of the page ends the loop, since FreeSpan refuses rows outside it.
    void Lengthen(HWND control, Placement* p, const Occupancy& claims) {
        while (Short(*p) && claims.FreeSpan(p->rect.left, p->rect.top + p->rect.height, p->rect.width, control))
            ++p->rect.height;
    }

    // Looks for the first row below the text that is free across the whole page, and shifts what
    // lies between down into it and the free rows after it. If the text ends above row 5, needs 2
    // rows, rows 5 and 6 are in use and 7 and 8 are free, the controls move to 7 and 8 and the
    // text gains 5 and 6. With fewer free rows it gains fewer.
    void MakeRoomBelow(HWND text, int needed, const Occupancy& claims) {
        Placement& p = placements_[text];
        const int bottom = p.rect.top + p.rect.height;
        // The null owner makes a claim by any control count, the text's own included.
        auto rowFree = [&](int row) { return claims.FreeSpan(0, row, width_, nullptr); };
        int firstFree = bottom;
        while (firstFree < height_ && !rowFree(firstFree)) ++firstFree;
        int spare = 0;
        while (spare < needed && firstFree + spare < height_ && rowFree(firstFree + spare)) ++spare;
        // Also the way out when no free row exists: firstFree is then height_, and the count never
        // starts.
        if (spare == 0) return;
        std::vector<HWND> band;
        for (auto& [control, placement] : placements_) {
            if (control == text) continue;
            const CellRect& r = placement.rect;
            // The ring of an edge moves with its control, so it counts towards the rows the
            // control takes.
            int top = r.top - (HasEdge(control) ? 1 : 0);
            int end = r.top + r.height + (HasEdge(control) ? 1 : 0);
            if (end <= bottom || top >= firstFree) continue;
            // Nothing has been moved yet at this point, so giving up leaves the page as it was. A
            // group box around the text ends here too, as it starts above the text's bottom and
            // ends below it.
            if (top < bottom) return;  // beside the text as well as below it
            band.push_back(control);
        }
        // All by the same number of rows, so their arrangement among themselves is kept.
        for (HWND control : band) placements_[control].rect.top += spare;
        p.rect.height += spare;
    }

    HWND page_;
    int width_, height_;
    // Holds the shown controls only; Claims passes over children that are not in it.
    std::map<HWND, Placement> placements_;
};

struct PageDrawing {
    Canvas* canvas;
    HWND page;
    int originCol;  // the client area's top-left on the canvas
    int originRow;
    // Borrowed from DrawPage's caller, like the canvas; the drawing must not outlive them.
    const Capabilities* caps;
    Palette palette;
    PageLayout layout;
    // Null when the focus is not on this page.
    HWND focus;
    // The push button drawn with doubled brackets, or null; DrawPage chooses it.
    HWND defaultLook;
    std::vector<HitBox> hits;  // in drawing order, bottom of the z-order first
    bool cursorShown = false;  // on the focused control, in canvas cells
    int cursorCol = 0, cursorRow = 0;
};

void PlaceCursor(PageDrawing& d, int col, int row) {
    d.cursorShown = true;
    d.cursorCol = d.originCol + col;
    d.cursorRow = d.originRow + row;
}

Style ControlStyle(const PageDrawing& d, HWND control) {
    return IsEnabled(control) ? d.palette.page : d.palette.disabled;
}

// Added to the style's other attributes, so a default button stays bold while it has the focus.
Style Focused(Style style) {
    style.attributes |= kReverse;
    return style;
}

// Clipped to the client area and not just to the canvas, so a label that runs too far cannot
// overwrite the page's border or caption.
void PutClient(PageDrawing& d, int col, int row, char glyph, Style style) {
    if (col < 0 || row < 0 || col >= d.layout.Width() || row >= d.layout.Height()) return;
    d.canvas->Put(d.originCol + col, d.originRow + row, glyph, style);
}

void PutClientSpecial(PageDrawing& d, int col, int row, Special special, Style style) {
    if (col < 0 || row < 0 || col >= d.layout.Width() || row >= d.layout.Height()) return;
    d.canvas->PutSpecial(d.originCol + col, d.originRow + row, special, style);
}

// Writes a label with its mnemonic letter underlined; returns the end column.
int PutLabel(PageDrawing& d, int col, int row, const std::string& text, int mnemonic, Style style, int maxWidth) {
    // A negative maxWidth would return a column before the start, so callers clamp theirs at 0.
    int count = std::min(static_cast<int>(text.size()), maxWidth);
    for (int i = 0; i < count; ++i) {
        Style s = style;
        // A mnemonic of -1, or one that falls outside this line, matches no index and underlines
        // nothing.
        if (i == mnemonic) s.attributes |= kUnderline;
        PutClient(d, col + i, row, text[static_cast<size_t>(i)], s);
    }
    return col + count;
}

void BoxAt(PageDrawing& d, int left, int top, int width, int height, Style style) {
    // Four corners need at least two cells each way; anything smaller is not drawn.
    if (width < 2 || height < 2) return;
    for (int c = left + 1; c < left + width - 1; ++c) {
        PutClientSpecial(d, c, top, Special::Horizontal, style);
        PutClientSpecial(d, c, top + height - 1, Special::Horizontal, style);
    }
    for (int r = top + 1; r < top + height - 1; ++r) {
        PutClientSpecial(d, left, r, Special::Vertical, style);
        PutClientSpecial(d, left + width - 1, r, Special::Vertical, style);
    }
    PutClientSpecial(d, left, top, Special::TopLeft, style);
    PutClientSpecial(d, left + width - 1, top, Special::TopRight, style);
    PutClientSpecial(d, left, top + height - 1, Special::BottomLeft, style);
    PutClientSpecial(d, left + width - 1, top + height - 1, Special::BottomRight, style);
}

void DrawText(PageDrawing& d, HWND control) {
    const Placement& p = d.layout.Of(control);
    const CellRect& rect = p.rect;
    Style style = ControlStyle(d, control);
    if (HasEdge(control)) BoxAt(d, rect.left - 1, rect.top - 1, rect.width + 2, rect.height + 2, d.palette.frame);
    DWORD type = control->style & SS_TYPEMASK;
    // Lines beyond the rectangle's height are dropped here, and the last one shown gets the mark
    // for it.
    const int shown = std::min(static_cast<int>(p.lines.size()), rect.height);
    for (int i = 0; i < shown; ++i) {
        const std::string& line = p.lines[static_cast<size_t>(i)];
        // The cut length, not the full one, decides the alignment and the place of the mark. The
        // mark follows the last character, or replaces it when the line reaches the right edge.
        int length = std::min(static_cast<int>(line.size()), rect.width);
        int col = rect.left;
        if (type == SS_CENTER) col += (rect.width - length) / 2;
        if (type == SS_RIGHT) col += rect.width - length;
        // Turns the index in the whole text into one within this line: a mnemonic at 9 is letter 3
        // of a line that starts at 6. For lines after it the result is negative and matches
        // nothing.
        PutLabel(d, col, rect.top + i, line, p.mnemonic - p.offsets[static_cast<size_t>(i)], style, length);
        // What the rectangle cuts off is marked at the end of the last line.
        if (i == shown - 1 && (p.cut || static_cast<int>(line.size()) > rect.width))
            PutClientSpecial(d, std::min(col + length, rect.left + rect.width - 1), rect.top + i, Special::Ellipsis,
                             style);
    }
}

void DrawFrame(PageDrawing& d, HWND control) {
    const CellRect& r = d.layout.Of(control).rect;
    Style style = d.palette.frame;
    if ((control->style & SS_TYPEMASK) == SS_BLACKFRAME && !(control->style & SS_SUNKEN)) style.fg = kBlack;
    switch (ShapeOf(control)) {
    case FrameShape::Box: BoxAt(d, r.left, r.top, r.width, r.height, style); break;
    case FrameShape::Horizontal:
        for (int c = r.left; c < r.left + r.width; ++c) PutClientSpecial(d, c, r.top, Special::Horizontal, style);
        break;
    case FrameShape::Vertical:
        for (int row = r.top; row < r.top + r.height; ++row) PutClientSpecial(d, r.left, row, Special::Vertical, style);
        break;
    case FrameShape::Filled: {
        Style fill = d.palette.page;
        DWORD type = control->style & SS_TYPEMASK;
        // The type is known to be one of the three rectangles here, as ShapeOf returns Filled for
        // no other.
        fill.bg = type == SS_BLACKRECT ? kBlack : type == SS_GRAYRECT ? kGrey : kBrightWhite;
        if (!d.caps->colour) fill.attributes |= kReverse;
        for (int row = r.top; row < r.top + r.height; ++row)
            for (int c = r.left; c < r.left + r.width; ++c) PutClient(d, c, row, ' ', fill);
        break;
    }
    }
    // A group box's text sits on its top edge.
    if (!IsStatic(control) && (control->style & BS_TYPEMASK) == BS_GROUPBOX && !control->text.empty()) {
        int mnemonic = -1;
        std::string label = StripMnemonic(control->text, &mnemonic);
        // The blank put before the label moves the mnemonic one place on, so letter 0 becomes 1,
        // while "none" must stay -1. Starting one cell in and giving up two cells of width keeps
        // the corners of the box.
        PutLabel(d, r.left + 1, r.top, " " + label + " ", mnemonic >= 0 ? mnemonic + 1 : -1,
                 ControlStyle(d, control), std::max(0, r.width - 2));
    }
}

// The picture's cells: its natural size, at the top left of the control, or
// centred in it with SS_CENTERIMAGE; clipped to the control either way.
CellRect PictureCells(HWND control, const Picture& picture, CellRect rect) {
    // Rounded to the nearest cell, but at least one: a picture of 32 x 32 pixels takes (32 + 4) /
    // 8 = 4 columns and (32 + 8) / 16 = 2 rows.
    int width = std::max(1, (picture.width + kPixelsPerColumn / 2) / kPixelsPerColumn);
    int height = std::max(1, (picture.height + kPixelsPerRow / 2) / kPixelsPerRow);
    CellRect cells{rect.left, rect.top, width, height};
    if (control->style & SS_CENTERIMAGE) {
        cells.left = rect.left + (rect.width - width) / 2;
        cells.top = rect.top + (rect.height - height) / 2;
    }
    // The far edges are worked out before left and top are clipped; taken afterwards, they would
    // be shifted by the part cut off.
    int right = std::min(cells.left + cells.width, rect.left + rect.width);
    int bottom = std::min(cells.top + cells.height, rect.top + rect.height);
    cells.left = std::max(cells.left, rect.left);
    cells.top = std::max(cells.top, rect.top);
    cells.width = right - cells.left;
    cells.height = bottom - cells.top;
    return cells;
}

// The colour most pixels of a block have; transparent when most are.
int32_t BlockColour(const Picture& picture, int x0, int y0, int x1, int y1) {
    std::map<int32_t, int> counts;
    for (int y = std::max(0, y0); y < std::min(y1, picture.height); ++y)
        for (int x = std::max(0, x0); x < std::min(x1, picture.width); ++x) ++counts[picture.At(x, y)];
    // Stays transparent when the block lies wholly outside the picture, as nothing is counted
    // then.
    int32_t best = kTransparent;
    int bestCount = 0;
    for (const auto& [colour, count] : counts) {
        // Strictly greater, so of two equally common colours the lower value wins, the map being
        // in ascending order. The result does not depend on the order of the pixels.
        if (count > bestCount) {
            best = colour;
            bestCount = count;
        }
    }
    return best;
}

void DrawLabelledBox(PageDrawing& d, CellRect cells, const std::string& label, Style fill, Style ink) {
    for (int r = cells.top; r < cells.top + cells.height; ++r)
        for (int c = cells.left; c < cells.left + cells.width; ++c) PutClient(d, c, r, ' ', fill);
    int length = std::min(static_cast<int>(label.size()), cells.width);
    int col = cells.left + (cells.width - length) / 2;
    // Of an even number of rows, the upper of the two middle ones: of 4 rows, (4 - 1) / 2 = row 1.
    int row = cells.top + (cells.height - 1) / 2;
    for (int i = 0; i < length; ++i) PutClient(d, col + i, row, label[static_cast<size_t>(i)], ink);
}

void DrawIcon(PageDrawing& d, HWND control) {
    const CellRect& rect = d.layout.Of(control).rect;
    Picture picture;
    // A picture that cannot be loaded still shows as a labelled box over the control's whole
    // rectangle.
    if (!LoadIconPicture(control->imageId, &picture)) {
        DrawLabelledBox(d, rect, "icon " + std::to_string(control->imageId), d.palette.page, d.palette.page);
        return;
    }
    CellRect cells = PictureCells(control, picture, rect);
    if (!d.caps->colour) {
        DrawLabelledBox(d, cells, "icon", d.palette.page, Style{kWhite, kBlack, kReverse});
        return;
    }
    // Each cell shows two blocks of pixels, one above the other, when the
    // terminal has half blocks; one block otherwise.
    const int blocksPerCell = d.caps->halfBlocks ? 2 : 1;
    // Two blocks per cell make each 8 pixels high, as high as it is wide. The cell at column 1,
    // row 0 then shows pixels 8 to 15 across, 0 to 7 above and 8 to 15 below.
    const int blockHeight = kPixelsPerRow / blocksPerCell;
    for (int r = 0; r < cells.height; ++r) {
        for (int c = 0; c < cells.width; ++c) {
            int x = c * kPixelsPerColumn;
            int y = r * kPixelsPerRow;
            int32_t top = BlockColour(picture, x, y, x + kPixelsPerColumn, y + blockHeight);
            Style style = d.palette.page;
            // Transparency is tested first, since NearestColour knows only RGB values; the page's
            // background shows through instead.
            Colour topColour = top == kTransparent ? style.bg : NearestColour(top);
            if (blocksPerCell == 2) {
                int32_t bottom = BlockColour(picture, x, y + blockHeight, x + kPixelsPerColumn, y + 2 * blockHeight);
                // The upper half block is drawn in the foreground colour, and the background fills
                // the lower half, so one cell carries both colours.
                style.fg = topColour;
                style.bg = bottom == kTransparent ? d.palette.page.bg : NearestColour(bottom);
                PutClientSpecial(d, cells.left + c, cells.top + r, Special::UpperHalf, style);
            } else {
                // A blank shows nothing but its background, so the one block's colour goes there.
                style.bg = topColour;
                PutClient(d, cells.left + c, cells.top + r, ' ', style);
            }
        }
    }
}

void DrawBitmap(PageDrawing& d, HWND control) {
    const CellRect& rect = d.layout.Of(control).rect;
    std::string label = "bitmap " + std::to_string(control->imageId);
    for (const BitmapLabel& known : kBitmapLabels)
        if (known.id == control->imageId) label = known.text;
    Picture picture;
    if (!LoadBitmapPicture(control->imageId, &picture)) {
        DrawLabelledBox(d, rect, label, d.palette.page, d.palette.page);
        return;
    }
    CellRect cells = PictureCells(control, picture, rect);
    // The background is the corner's colour; the ink is the commonest other.
    Style fill = d.palette.page;
    Style ink = d.palette.page;
    ink.attributes |= kBold | kItalic;
    if (d.caps->colour) {
        int32_t background = picture.At(0, 0);
        // Counted over the whole picture, not only the part that fits the control. A tie goes to
        // the lower colour value, as in BlockColour.
        std::map<int32_t, int> counts;
        for (int32_t pixel : picture.pixels)
            if (pixel != background && pixel != kTransparent) ++counts[pixel];
        int32_t inkColour = background;
        int most = 0;
        for (const auto& [colour, count] : counts)
            if (count > most) {
                most = count;
                inkColour = colour;
            }
        fill.bg = NearestColour(background);
        ink.bg = fill.bg;
        ink.fg = NearestColour(inkColour);
    }
    DrawLabelledBox(d, cells, label, fill, ink);
}

// "(*)" and a blank before the label when the label fits, or when the cells
// it would spill into, and one more, are free; else no blank.
void DrawCheckable(PageDrawing& d, HWND control, bool radio) {
    const CellRect& rect = d.layout.Of(control).rect;
    const int row = rect.top;
    int mnemonic = -1;
    std::string label = StripMnemonic(control->text, &mnemonic);
    const bool checked = control->checkState == BST_CHECKED;
    const bool grayed = control->checkState == BST_INDETERMINATE;
    std::string mark = radio ? (checked ? "(*)" : "( )") : (checked ? "[x]" : grayed ? "[-]" : "[ ]");
    // The mark, a blank and the label. "Typical" needs 3 + 1 + 7 = 11 cells; in a width of 10 the
    // two cells after the control must be free, one for the spill and one as a gap. If they are
    // not, the label follows the mark directly and ends within the 10.
    int spaced = static_cast<int>(mark.size() + 1 + label.size());
    bool blank = spaced <= rect.width || d.layout.FreeSpan(rect.left + rect.width, row, spaced - rect.width + 1, control);
    Style style = ControlStyle(d, control);
    int col = rect.left;
    for (char ch : mark) PutClient(d, col++, row, ch, style);
    if (blank) PutClient(d, col++, row, ' ', style);
    // On the middle character of the mark, where the check shows.
    if (control == d.focus) PlaceCursor(d, rect.left + 1, row);
    Style labelStyle = control == d.focus ? Focused(style) : style;
    // The label is not cut at the control's width; only the edge of the client area limits it.
    int end = PutLabel(d, col, row, label, mnemonic, labelStyle, static_cast<int>(label.size()));
    // The part of the label that spills over can be clicked too.
    int right = std::max(end, rect.left + rect.width);
    d.hits.push_back({HitBox::Target::Control, control->id, d.originCol + rect.left, d.originRow + row,
                      right - rect.left, 1});
}

void DrawPushButton(PageDrawing& d, HWND control) {
    const CellRect& rect = d.layout.Of(control).rect;
    const int row = rect.top;
    int mnemonic = -1;
    std::string label = StripMnemonic(control->text, &mnemonic);
    const bool isDefault = control == d.defaultLook;
    Style style = ControlStyle(d, control);
    if (isDefault) style.attributes |= kBold;
    // "[label]", centred; the default button's brackets are doubled.
    int brackets = isDefault ? 2 : 1;
    int length = static_cast<int>(label.size()) + 2 * brackets;
    // In 10 columns "OK" is 4 cells long and starts 3 in; as the default button it is 6 long and
    // starts 2 in. A label wider than the button makes the difference negative and hangs over on
    // both sides.
    int col = rect.left + (rect.width - length) / 2;
    for (int i = 0; i < brackets; ++i) {
        PutClient(d, col + i, row, '[', style);
        PutClient(d, col + length - 1 - i, row, ']', style);
    }
    Style labelStyle = control == d.focus ? Focused(style) : style;
    if (control == d.focus) PlaceCursor(d, col + brackets, row);
    PutLabel(d, col + brackets, row, label, mnemonic, labelStyle, static_cast<int>(label.size()));
    // The mouse target covers the button's rectangle and whatever the label adds on either side.
    int left = std::min(col, rect.left);
    int right = std::max(col + length, rect.left + rect.width);
    d.hits.push_back({HitBox::Target::Control, control->id, d.originCol + left, d.originRow + row, right - left, 1});
}

void DrawControl(PageDrawing& d, HWND control) {
    switch (KindOf(control)) {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton: DrawPushButton(d, control); return;
    case ControlKind::RadioButton: DrawCheckable(d, control, true); return;
    case ControlKind::CheckBox: DrawCheckable(d, control, false); return;
    case ControlKind::Text: DrawText(d, control); return;
    case ControlKind::Icon: DrawIcon(d, control); return;
    case ControlKind::Bitmap: DrawBitmap(d, control); return;
    case ControlKind::Frame: DrawFrame(d, control); return;
    case ControlKind::Other: break;
    }
    // A control of a class the stand-in does not know: its outline and text.
    const CellRect& r = d.layout.Of(control).rect;
    // At least two rows, because BoxAt draws nothing for one.
    BoxAt(d, r.left, r.top, r.width, std::max(2, r.height), d.palette.frame);
    PutLabel(d, r.left + 1, r.top, control->text, -1, ControlStyle(d, control), std::max(0, r.width - 2));
}

}  // namespace

// ---------------------------------------------------------------- canvas

Canvas::Canvas(int width, int height, Style fill)
    : width_(std::max(1, width)), height_(std::max(1, height)), cells_(static_cast<size_t>(width_ * height_)) {
    // The size is held to at least one cell each way, so a canvas asked for with zero or negative
    // sizes still has a cell.
    for (Cell& cell : cells_) cell.style = fill;
}

void Canvas::Put(int col, int row, char glyph, Style style) {
    if (!Inside(col, row)) return;
    Cell& cell = cells_[static_cast<size_t>(row * width_ + col)];
    // One byte is one cell, and a control character or a byte beyond ASCII becomes "?", so it
    // cannot upset the columns of the terminal.
    cell.glyph = (glyph >= 0x20 && glyph < 0x7F) ? glyph : '?';
    // A cell shows either a glyph or a special, and the last write wins: text put over a border
    // replaces the line.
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
    // Like BoxAt, but in canvas cells and clipped only by the canvas, as the page's own border
    // lies outside its client area.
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

// Gives one plain character per cell, so an index in the result is a column. Colours and
// attributes are lost, and a row outside the canvas gives an empty text.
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

// ---------------------------------------------------------------- pages

CellRect CellsOf(int x, int y, int cx, int cy) {
    CellRect rect;
    rect.left = Nearest(x, kUnitsPerColumn);
    rect.top = Nearest(y, kUnitsPerRow);
    // Both edges are rounded, not the size, so neighbours that touch in units touch in cells. With
    // 4 units to a column, x = 3 and cx = 7 run from column 1 to column 2, and a control at x = 10
    // starts at 2. Rounding 7 by itself would give two columns and an overlap.
    rect.width = std::max(1, Nearest(x + cx, kUnitsPerColumn) - rect.left);
    rect.height = std::max(1, Nearest(y + cy, kUnitsPerRow) - rect.top);
    return rect;
}

void PageSize(HWND page, int* width, int* height) {
    // A border on each side; the caption bar is the top border.
    *width = ClientWidth(page) + 2;
    *height = ClientHeight(page) + 2;
}

bool DrawPage(Canvas* canvas, HWND page, int col, int row, bool active, const Capabilities& caps,
              std::vector<HitBox>* hits, int* cursorCol, int* cursorRow) {
    int width, height;
    PageSize(page, &width, &height);
    // The client area starts one cell in from the page's corner, past the border. The layout is
    // complete once this line is done, before the first cell is drawn.
    PageDrawing d{canvas, page, col + 1, row + 1, &caps, MakePalette(caps), PageLayout(page), nullptr, nullptr, {}};

    HWND focus = GetFocus();
    // The focus may be on another page; this one then shows neither a cursor nor a focused
    // control.
    d.focus = focus && focus->parent == page ? focus : nullptr;
    // The focused push button looks like the default one; otherwise the
    // page's default button does.
    if (d.focus && IsPush(KindOf(d.focus)))
        d.defaultLook = d.focus;
    else if (page->defaultId)
        d.defaultLook = GetDlgItem(page, page->defaultId);

    canvas->Fill(col, row, width, height, d.palette.page);
    canvas->Box(col, row, width, height, d.palette.page);
    // The caption bar, with the close box at its right end.
    Style caption = active ? d.palette.caption : d.palette.captionInactive;
    // Painted after the box, whose top line and corners it replaces.
    canvas->Fill(col, row, width, 1, caption);
    std::string title = " " + page->text;
    const bool closeBox = (page->style & WS_SYSMENU) != 0;
    // The close box takes 3 cells, with a blank on each side. On a page 40 wide the title has
    // columns 0 to 34 and "[X]" has 36 to 38.
    int titleRoom = width - (closeBox ? 5 : 1);
    if (static_cast<int>(title.size()) > titleRoom) title.resize(static_cast<size_t>(std::max(0, titleRoom)));
    canvas->Text(col, row, title, caption);
    if (closeBox) {
        canvas->Text(col + width - 4, row, "[X]", caption);
        // Only the active page's close box can be clicked.
        if (active) d.hits.push_back({HitBox::Target::CloseBox, 0, col + width - 4, row, 3, 1});
    }

    // The last control in the template is lowest in the z-order: drawn first.
    for (auto it = page->children.rbegin(); it != page->children.rend(); ++it)
        if (IsShown(*it)) DrawControl(d, *it);

    if (active && hits) {
        // The close box, then the controls topmost first.
        std::vector<HitBox> ordered;
        for (const HitBox& hit : d.hits)
            if (hit.target == HitBox::Target::CloseBox) ordered.push_back(hit);
        for (auto it = d.hits.rbegin(); it != d.hits.rend(); ++it)
            if (it->target == HitBox::Target::Control) ordered.push_back(*it);
        // Appended, so targets already in the caller's list stay ahead of these and are found
        // first by HitAt.
        hits->insert(hits->end(), ordered.begin(), ordered.end());
    }
    // Without a cursor the two outputs are left untouched, so callers must look at the result
    // first.
    if (!d.cursorShown) return false;
    if (cursorCol) *cursorCol = d.cursorCol;
    if (cursorRow) *cursorRow = d.cursorRow;
    return true;
}

Screen LayOutScreen(int width, int height, const Capabilities& caps) {
    Screen screen;
    Palette palette = MakePalette(caps);
    screen.canvas = Canvas(width, height, palette.desktop);

    std::vector<HWND> shown;
    for (HWND page : OpenPages())
        if (IsShown(page)) shown.push_back(page);
    int needWidth = 0, needHeight = 0;
    for (HWND page : shown) {
        int w, h;
        PageSize(page, &w, &h);
        needWidth = std::max(needWidth, w);
        needHeight = std::max(needHeight, h);
    }
    // The largest width and the largest height may come from different pages. Past this test each
    // shown page fits, which the clamping below depends on: width - w and height - h cannot be
    // negative.
    if (needWidth > width || needHeight > height) {
        screen.tooSmall = true;
        std::string message = "The terminal is too small for the setup pages: they need " +
                              std::to_string(needWidth) + " x " + std::to_string(needHeight) +
                              " characters, this one has " + std::to_string(width) + " x " +
                              std::to_string(height) + ". Please make it larger.";
        std::vector<std::string> lines = WrapText(message, std::max(1, width - 2), nullptr);
        // Clamped at 0, so that on a very small terminal the start of the message is what remains
        // visible.
        int top = std::max(0, (height - static_cast<int>(lines.size())) / 2);
        for (size_t i = 0; i < lines.size(); ++i) {
            int col = std::max(0, (width - static_cast<int>(lines[i].size())) / 2);
            screen.canvas.Text(col, top + static_cast<int>(i), lines[i], palette.desktop);
        }
        return screen;
    }

    HWND active = ActivePage();
    for (HWND page : shown) {
        int w, h;
        PageSize(page, &w, &h);
        int col, row;
        if (page->style & DS_CENTER) {
            col = (width - w) / 2;
            row = (height - h) / 2;
        } else {
            // Moves a page back onto the screen when its position would put it partly outside: on
            // 80 columns, a page 50 wide that asks for column 50 goes to 30.
            col = std::min(std::max(0, FloorDiv(page->x, kUnitsPerColumn)), width - w);
            row = std::min(std::max(0, FloorDiv(page->y, kUnitsPerRow)), height - h);
        }
        const bool isActive = page == active;
        // Later pages are drawn over earlier ones. Only the active page is given the list of
        // targets, so a click on another page finds nothing.
        bool cursor = DrawPage(&screen.canvas, page, col, row, isActive, caps, isActive ? &screen.hits : nullptr,
                               &screen.cursorCol, &screen.cursorRow);
        // The focus is on one page at most, so when the active page shows a cursor, no other page
        // has overwritten its position.
        if (isActive) screen.cursorShown = cursor;
    }
    return screen;
}

const HitBox* HitAt(const std::vector<HitBox>& hits, int col, int row) {
    // The first match wins, so the list must hold the topmost target first, as DrawPage arranges
    // it.
    for (const HitBox& hit : hits)
        if (hit.Contains(col, row)) return &hit;
    return nullptr;
}

std::vector<std::string> WrapText(const std::string& text, int width, std::vector<int>* offsets) {
    std::vector<std::string> lines;
    if (offsets) offsets->clear();
    // At least one column, or a line could take no characters and the loop below would not end.
    width = std::max(1, width);
    const size_t n = text.size();
    size_t pos = 0;
    // Trailing blanks are dropped from the line, but its offset stays that of its first character,
    // so indexes into the text still work.
    auto add = [&](size_t start, size_t end) {
        while (end > start && text[end - 1] == ' ') --end;
        lines.push_back(text.substr(start, end - start));
        if (offsets) offsets->push_back(static_cast<int>(start));
    };
    while (pos < n) {
        size_t limit = std::min(n, pos + static_cast<size_t>(width));
        size_t newline = text.find('\n', pos);
        // A newline right at the limit belongs to this line: with width 4, "Name\nX" gives "Name"
        // and "X", with no empty line between. A newline at the very end of the text adds no
        // further line.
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
        // The word ends exactly at the width, so it stays whole on this line.
        if (text[limit] == ' ') {
            breakAt = limit;
        } else {
            size_t blank = text.rfind(' ', limit);
            // Breaks at the last blank that fits; a word longer than the width is cut at the
            // limit. The blank must lie after pos, otherwise the line would be empty and pos would
            // not move on.
            breakAt = (blank != std::string::npos && blank > pos) ? blank : limit;
        }
        add(pos, breakAt);
        // The blanks at the break are skipped so that the next line starts with a word. After a
        // newline they are kept, as an indent.
        pos = breakAt;
        while (pos < n && text[pos] == ' ') ++pos;
    }
    // An empty text still gives one empty line, with an offset to match, so callers can count on
    // at least one.
    if (lines.empty()) {
        lines.emplace_back();
        if (offsets) offsets->push_back(0);
    }
    return lines;
}

}  // namespace native::terminal
