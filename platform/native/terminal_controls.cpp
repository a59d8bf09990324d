// A page drawn on a canvas: its frame and caption, each control of it as a
// terminal can show it, and the places that take a click.
#include "terminal_controls.h"

#include "terminal_geometry.h"
#include "terminal_pictures.h"

// The program's resource numbers: the lettering of its bitmaps is named below.
#include "resource.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>

namespace native::terminal {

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

namespace {

using standin::ControlKind;
using standin::IsEnabled;
using standin::IsShown;
using standin::KindOf;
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
constexpr BitmapLabel kBitmapLabels[] = {
    {IDB_LOGO, "Quorvane"},
    {IDB_WELCOME, "Welcome"},
};

// The nearest of the sixteen terminal colours to an RGB colour, each taken
// as the Windows 16-colour display shows it (terminal colour 1 is maroon,
// 3 olive, 7 silver, 8 grey, and so on).
Colour NearestColour(int32_t rgb) {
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
        long distance = dr * dr + dg * dg + db * db;
        if (distance < best) {
            best = distance;
            bestIndex = i;
        }
    }
    return static_cast<Colour>(bestIndex);
}

// ---------------------------------------------------------------- controls

struct PageDrawing {
    Canvas* canvas;
    HWND page;
    int originCol;  // the client area's top-left on the canvas
    int originRow;
    const Capabilities* caps;
    Palette palette;
    PageLayout layout;
    HWND focus;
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

Style Focused(Style style) {
    style.attributes |= kReverse;
    return style;
}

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
    int count = std::min(static_cast<int>(text.size()), maxWidth);
    for (int i = 0; i < count; ++i) {
        Style s = style;
        if (i == mnemonic) s.attributes |= kUnderline;
        PutClient(d, col + i, row, text[static_cast<size_t>(i)], s);
    }
    return col + count;
}

void BoxAt(PageDrawing& d, int left, int top, int width, int height, Style style) {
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
    const int shown = std::min(static_cast<int>(p.lines.size()), rect.height);
    for (int i = 0; i < shown; ++i) {
        const std::string& line = p.lines[static_cast<size_t>(i)];
        int length = std::min(static_cast<int>(line.size()), rect.width);
        int col = rect.left;
        if (type == SS_CENTER) col += (rect.width - length) / 2;
        if (type == SS_RIGHT) col += rect.width - length;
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
        PutLabel(d, r.left + 1, r.top, " " + label + " ", mnemonic >= 0 ? mnemonic + 1 : -1,
                 ControlStyle(d, control), std::max(0, r.width - 2));
    }
}

// The picture's cells: its natural size, at the top left of the control, or
// centred in it with SS_CENTERIMAGE; clipped to the control either way.
CellRect PictureCells(HWND control, const Picture& picture, CellRect rect) {
    int width = std::max(1, (picture.width + kPixelsPerColumn / 2) / kPixelsPerColumn);
    int height = std::max(1, (picture.height + kPixelsPerRow / 2) / kPixelsPerRow);
    CellRect cells{rect.left, rect.top, width, height};
    if (control->style & SS_CENTERIMAGE) {
        cells.left = rect.left + (rect.width - width) / 2;
        cells.top = rect.top + (rect.height - height) / 2;
    }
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
    int32_t best = kTransparent;
    int bestCount = 0;
    for (const auto& [colour, count] : counts) {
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
    int row = cells.top + (cells.height - 1) / 2;
    for (int i = 0; i < length; ++i) PutClient(d, col + i, row, label[static_cast<size_t>(i)], ink);
}

void DrawIcon(PageDrawing& d, HWND control) {
    const CellRect& rect = d.layout.Of(control).rect;
    Picture picture;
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
    const int blockHeight = kPixelsPerRow / blocksPerCell;
    for (int r = 0; r < cells.height; ++r) {
        for (int c = 0; c < cells.width; ++c) {
            int x = c * kPixelsPerColumn;
            int y = r * kPixelsPerRow;
            int32_t top = BlockColour(picture, x, y, x + kPixelsPerColumn, y + blockHeight);
            Style style = d.palette.page;
            Colour topColour = top == kTransparent ? style.bg : NearestColour(top);
            if (blocksPerCell == 2) {
                int32_t bottom = BlockColour(picture, x, y + blockHeight, x + kPixelsPerColumn, y + 2 * blockHeight);
                style.fg = topColour;
                style.bg = bottom == kTransparent ? d.palette.page.bg : NearestColour(bottom);
                PutClientSpecial(d, cells.left + c, cells.top + r, Special::UpperHalf, style);
            } else {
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
    int spaced = static_cast<int>(mark.size() + 1 + label.size());
    bool blank = spaced <= rect.width || d.layout.FreeSpan(rect.left + rect.width, row, spaced - rect.width + 1, control);
    Style style = ControlStyle(d, control);
    int col = rect.left;
    for (char ch : mark) PutClient(d, col++, row, ch, style);
    if (blank) PutClient(d, col++, row, ' ', style);
    if (control == d.focus) PlaceCursor(d, rect.left + 1, row);
    Style labelStyle = control == d.focus ? Focused(style) : style;
    int end = PutLabel(d, col, row, label, mnemonic, labelStyle, static_cast<int>(label.size()));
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
    int col = rect.left + (rect.width - length) / 2;
    for (int i = 0; i < brackets; ++i) {
        PutClient(d, col + i, row, '[', style);
        PutClient(d, col + length - 1 - i, row, ']', style);
    }
    Style labelStyle = control == d.focus ? Focused(style) : style;
    if (control == d.focus) PlaceCursor(d, col + brackets, row);
    PutLabel(d, col + brackets, row, label, mnemonic, labelStyle, static_cast<int>(label.size()));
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
    BoxAt(d, r.left, r.top, r.width, std::max(2, r.height), d.palette.frame);
    PutLabel(d, r.left + 1, r.top, control->text, -1, ControlStyle(d, control), std::max(0, r.width - 2));
}

}  // namespace

bool DrawPage(Canvas* canvas, HWND page, int col, int row, bool active, const Capabilities& caps,
              std::vector<HitBox>* hits, int* cursorCol, int* cursorRow) {
    int width, height;
    PageSize(page, &width, &height);
    PageDrawing d{canvas, page, col + 1, row + 1, &caps, MakePalette(caps), PageLayout(page), nullptr, nullptr, {}};

    HWND focus = GetFocus();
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
    canvas->Fill(col, row, width, 1, caption);
    std::string title = " " + page->text;
    const bool closeBox = (page->style & WS_SYSMENU) != 0;
    int titleRoom = width - (closeBox ? 5 : 1);
    if (static_cast<int>(title.size()) > titleRoom) title.resize(static_cast<size_t>(std::max(0, titleRoom)));
    canvas->Text(col, row, title, caption);
    if (closeBox) {
        canvas->Text(col + width - 4, row, "[X]", caption);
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
        hits->insert(hits->end(), ordered.begin(), ordered.end());
    }
    if (!d.cursorShown) return false;
    if (cursorCol) *cursorCol = d.cursorCol;
    if (cursorRow) *cursorRow = d.cursorRow;
    return true;
}

}  // namespace native::terminal
