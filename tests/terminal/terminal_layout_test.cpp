// The pages as the terminal lays them out, without a terminal: every text of
// every page shown in full, clicks mapped to the controls under them, a
// screen too small told as such; and the text and picture helpers on good
// and bad input.
#include "resource.h"
#include "terminal_layout.h"
#include "terminal_pictures.h"
#include "window_system.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace standin;
using namespace native::terminal;

namespace {

constexpr int kPageIds[] = {IDD_WELCOME, IDD_PORT, IDD_RIGHT_BUTTON, IDD_SUMMARY, IDD_INSTALL};

INT_PTR CALLBACK PlainPage(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Opens a page with a procedure that does nothing, lets `check` look at it
// once, and closes it.
class LookOnce : public FrontEnd {
public:
    explicit LookOnce(std::function<void(HWND)> check) : check_(std::move(check)) { SetFrontEnd(this); }
    ~LookOnce() override { SetFrontEnd(nullptr); }
    bool WaitInput(HWND page, int, Input*) override {
        check_(page);
        EndDialog(page, 0);
        return false;
    }

private:
    std::function<void(HWND)> check_;
};

void WithPage(int templateId, const std::function<void(HWND)>& check) {
    bool looked = false;
    LookOnce frontEnd([&](HWND page) {
        looked = true;
        check(page);
    });
    ASSERT_EQ(0, DialogBoxParamA(nullptr, MAKEINTRESOURCEA(templateId), nullptr, PlainPage, 0));
    EXPECT_TRUE(looked);
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

const Capabilities kColour{true, true};

TEST(TerminalPages, EveryTextIsShownInFullAt80x24) {
    for (int id : kPageIds) {
        SCOPED_TRACE("page " + std::to_string(id));
        WithPage(id, [&](HWND page) {
            Screen screen = LayOutScreen(80, 24, kColour);
            ASSERT_FALSE(screen.tooSmall);
            std::string shown;
            for (int row = 0; row < 24; ++row) shown += screen.canvas.RowText(row) + "\n";
            EXPECT_EQ(std::string::npos, shown.find('~')) << "a text is cut:\n" << shown;
            EXPECT_NE(std::string::npos, shown.find(page->text)) << "no caption:\n" << shown;
            // The words of each visible text appear in reading order.
            std::vector<std::string> screenWords = Words(shown);
            for (HWND control : page->children) {
                if (!IsShown(control) || KindOf(control) != ControlKind::Text) continue;
                int mnemonic;
                size_t at = 0;
                for (const std::string& word : Words(StripMnemonic(control->text, &mnemonic))) {
                    while (at < screenWords.size() && screenWords[at].find(word) == std::string::npos) ++at;
                    ASSERT_LT(at, screenWords.size()) << "\"" << word << "\" of \"" << control->text
                                                      << "\" is missing:\n" << shown;
                    ++at;
                }
            }
        });
    }
}

TEST(TerminalPages, ClicksLandOnTheControlUnderThem) {
    WithPage(IDD_PORT, [](HWND) {
        Screen screen = LayOutScreen(80, 24, kColour);
        auto cellOf = [&](const std::string& text, int* col, int* row) {
            for (int r = 0; r < 24; ++r) {
                size_t found = screen.canvas.RowText(r).find(text);
                if (found != std::string::npos) {
                    *col = static_cast<int>(found);
                    *row = r;
                    return true;
                }
            }
            return false;
        };
        struct Case {
            const char* text;
            HitBox::Target target;
            int id;
        } cases[] = {
            {"( )COM 3", HitBox::Target::Control, IDC_COM3},
            {"( )COM 4", HitBox::Target::Control, IDC_COM4},
            {"Cancel (C)", HitBox::Target::Control, IDC_CANCEL},
            {"(B) << Back", HitBox::Target::Control, IDC_BACK},
            {"[X]", HitBox::Target::CloseBox, 0},
        };
        for (const Case& c : cases) {
            int col = 0, row = 0;
            ASSERT_TRUE(cellOf(c.text, &col, &row)) << c.text;
            for (int offset : {0, 2}) {
                const HitBox* hit = HitAt(screen.hits, col + offset, row);
                ASSERT_NE(nullptr, hit) << c.text;
                EXPECT_EQ(c.target, hit->target) << c.text;
                EXPECT_EQ(c.id, hit->controlId) << c.text;
            }
        }
        // Texts, frames and pictures take no click.
        int col = 0, row = 0;
        ASSERT_TRUE(cellOf("COM Port Select", &col, &row));
        EXPECT_EQ(nullptr, HitAt(screen.hits, col, row));
        ASSERT_TRUE(cellOf("#", &col, &row));  // the icon's block picture
        EXPECT_EQ(nullptr, HitAt(screen.hits, col, row));
    });
}

TEST(TerminalPages, AScreenTooSmallGetsAMessageInsteadOfThePage) {
    WithPage(IDD_WELCOME, [](HWND page) {
        int width, height;
        PageSize(page, &width, &height);
        EXPECT_EQ(50, width);  // 190 units at four a column, and a border each side
        EXPECT_EQ(22, height);  // 160 units at eight a row, the caption and the bottom border
        for (auto [w, h] : {std::pair{width - 1, height}, std::pair{width, height - 1}, std::pair{20, 5}}) {
            Screen screen = LayOutScreen(w, h, kColour);
            EXPECT_TRUE(screen.tooSmall);
            EXPECT_TRUE(screen.hits.empty());
            std::string shown;
            for (int row = 0; row < h; ++row) shown += screen.canvas.RowText(row) + " ";
            EXPECT_NE(std::string::npos, shown.find("too small")) << shown;
            EXPECT_EQ(std::string::npos, shown.find("QUORVANE")) << shown;
        }
        Screen fits = LayOutScreen(width, height, kColour);
        EXPECT_FALSE(fits.tooSmall);
        EXPECT_NE(std::string::npos, fits.canvas.RowText(0).find("Quorvane Setup Utility"));
    });
}

TEST(TerminalText, WrapsAtBlanksAndBreaksOverlongWords) {
    struct Case {
        const char* text;
        int width;
        std::vector<std::string> lines;
        std::vector<int> offsets;
    } cases[] = {
        {"one two three", 7, {"one two", "three"}, {0, 8}},
        {"one two three", 3, {"one", "two", "thr", "ee"}, {0, 4, 8, 11}},
        {"one   two", 4, {"one", "two"}, {0, 6}},
        {"a\nb c", 10, {"a", "b c"}, {0, 2}},
        {"Version :  1.00", 20, {"Version :  1.00"}, {0}},
        {"", 5, {""}, {0}},
        {"abc", 0, {"a", "b", "c"}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        std::vector<int> offsets;
        EXPECT_EQ(c.lines, WrapText(c.text, c.width, &offsets)) << c.text << " at " << c.width;
        EXPECT_EQ(c.offsets, offsets) << c.text << " at " << c.width;
    }
}

TEST(TerminalText, StripsMnemonicPrefixes) {
    struct Case {
        const char* text;
        const char* shown;
        int mnemonic;
    } cases[] = {
        {"Next >> (&N)", "Next >> (N)", 9},
        {"(&B) << Back", "(B) << Back", 1},
        {"Fish && &Chips", "Fish & Chips", 7},
        {"No mnemonic", "No mnemonic", -1},
        {"Trailing &", "Trailing ", -1},
        {"&First &Second", "First Second", 0},
    };
    for (const Case& c : cases) {
        int mnemonic = 99;
        EXPECT_EQ(c.shown, StripMnemonic(c.text, &mnemonic)) << c.text;
        EXPECT_EQ(c.mnemonic, mnemonic) << c.text;
    }
}

// A bitmap header and its colour table, then the bits.
std::vector<unsigned char> Dib(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                               uint32_t colours, size_t extra) {
    std::vector<unsigned char> bytes(40 + colours * 4 + extra, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, static_cast<uint32_t>(width));
    put32(8, static_cast<uint32_t>(height));
    bytes[12] = 1;
    bytes[14] = static_cast<unsigned char>(bits);
    put32(16, compression);
    put32(32, colours);
    return bytes;
}

TEST(TerminalPictures, DecodesColoursRowsAndTheIconMask) {
    // 2 x 2, 4 bits: colour 0 red, colour 1 blue; bottom row stored first.
    std::vector<unsigned char> bitmap = Dib(2, 2, 4, 0, 2, 8);
    bitmap[40 + 2] = 0xFF;  // colour 0: red (blue, green, red order)
    bitmap[44 + 0] = 0xFF;  // colour 1: blue
    bitmap[48] = 0x01;      // bottom row: red, blue
    bitmap[52] = 0x10;      // top row: blue, red
    Picture picture;
    std::string error;
    ASSERT_TRUE(DecodeDib(bitmap.data(), bitmap.size(), false, &picture, &error)) << error;
    EXPECT_EQ((std::vector<int32_t>{0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF}), picture.pixels);

    // The same as a 2 x 2 icon (height doubled), its mask making one pixel
    // of the top row transparent.
    std::vector<unsigned char> icon = Dib(2, 4, 4, 0, 2, 16);
    std::copy(bitmap.begin() + 40, bitmap.end(), icon.begin() + 40);
    icon[56 + 4] = 0x40;  // top row's mask: the second pixel
    ASSERT_TRUE(DecodeDib(icon.data(), icon.size(), true, &picture, &error)) << error;
    EXPECT_EQ((std::vector<int32_t>{0x0000FF, kTransparent, 0xFF0000, 0x0000FF}), picture.pixels);

    // The same 4-bit picture run-length encoded: a run a row, an end of line
    // between them, then the end of the bitmap.
    std::vector<unsigned char> runs = Dib(2, 2, 4, 2, 2, 8);
    std::copy(bitmap.begin() + 40, bitmap.begin() + 48, runs.begin() + 40);
    const unsigned char rowRuns[] = {2, 0x01, 0, 0, 2, 0x10, 0, 1};
    std::copy(rowRuns, rowRuns + sizeof rowRuns, runs.begin() + 48);
    ASSERT_TRUE(DecodeDib(runs.data(), runs.size(), false, &picture, &error)) << error;
    EXPECT_EQ((std::vector<int32_t>{0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF}), picture.pixels);
    // Three pixels in absolute mode, their two bytes a whole word.
    std::vector<unsigned char> absolute = Dib(3, 1, 4, 2, 2, 6);
    std::copy(bitmap.begin() + 40, bitmap.begin() + 48, absolute.begin() + 40);
    const unsigned char absoluteRun[] = {0, 3, 0x01, 0x00, 0, 1};
    std::copy(absoluteRun, absoluteRun + sizeof absoluteRun, absolute.begin() + 48);
    ASSERT_TRUE(DecodeDib(absolute.data(), absolute.size(), false, &picture, &error)) << error;
    EXPECT_EQ((std::vector<int32_t>{0xFF0000, 0x0000FF, 0xFF0000}), picture.pixels);

    // The program's own pictures read.
    ASSERT_TRUE(LoadIconPicture(IDI_TOUCH, &picture));
    EXPECT_EQ(32, picture.width);
    EXPECT_EQ(32, picture.height);
    ASSERT_TRUE(LoadBitmapPicture(IDB_LOGO, &picture));
    EXPECT_EQ(187, picture.width);
    EXPECT_EQ(48, picture.height);
    // Black lettering on the dialog grey.
    EXPECT_NE(std::find(picture.pixels.begin(), picture.pixels.end(), 0x000000), picture.pixels.end());
    EXPECT_NE(std::find(picture.pixels.begin(), picture.pixels.end(), 0xC0C0C0), picture.pixels.end());
    EXPECT_FALSE(LoadBitmapPicture(4242, &picture));
}

TEST(TerminalPictures, RefusesMalformedBitmaps) {
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"empty", {}},
        {"shorter than a header", std::vector<unsigned char>(39, 0)},
        {"bit fields", Dib(2, 2, 8, 3, 0, 1024 + 64)},
        {"run-length bits without their end", Dib(2, 2, 4, 2, 16, 4)},
        {"run-length encoded with 8 bits but marked RLE4", Dib(2, 2, 8, 2, 0, 1024 + 64)},
        {"16 bits per pixel", Dib(2, 2, 16, 0, 0, 64)},
        {"no width", Dib(0, 2, 8, 0, 0, 64)},
        {"no height", Dib(2, 0, 8, 0, 0, 64)},
        {"too wide", Dib(100000, 1, 1, 0, 2, 64)},
        {"colour table too large", Dib(1, 1, 8, 0, 300, 64)},
        {"bits end too soon", Dib(8, 8, 8, 0, 0, 8 * 8 - 1 + 256 * 4)},
    };
    Picture picture;
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(DecodeDib(c.bytes.data(), c.bytes.size(), false, &picture, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    // A header that claims to be larger than the data.
    std::vector<unsigned char> header = Dib(1, 1, 8, 0, 0, 0);
    header[0] = 200;
    std::string error;
    EXPECT_FALSE(DecodeDib(header.data(), header.size(), false, &picture, &error));
}

}  // namespace
