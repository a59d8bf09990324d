// The interactive front-end: the pages drawn on the terminal of standard input
// and output with ncurses, and the user's keys and mouse clicks reported to the
// dialog manager. Everything the stand-in prints on standard error while the
// pages are up is held back and printed once the terminal is restored.
#include "end_session.h"
#include "frontends.h"
#include "standin.h"
#include "terminal_layout.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace native {
namespace {

using namespace terminal;
using standin::FrontEnd;
using standin::Input;
using standin::Key;

// After an Escape byte ncurses waits this long for the rest of a function-key sequence, so a
// longer delay would make a lone Escape feel slow.
constexpr int kEscapeDelayMs = 25;
constexpr int kCtrlL = 12;
constexpr int kEscape = 27;
// So many wake-ups in a row with nothing to read mean the terminal is gone.
constexpr int kMaxEmptyWakeUps = 1000;

class TerminalFrontEnd;
// The exit handler takes no argument, so it finds the open front-end through this pointer. Open
// sets it and Close clears it.
TerminalFrontEnd* g_open = nullptr;

// Owns the ncurses screen from Open to Close and turns raw keys into dialog input. WaitInput
// drives it: it draws, drains getch through Translate, then sleeps in poll until something
// arrives. Draw keeps the hit boxes and the too-small flag of the last layout, and Translate and
// Mouse judge the next event by them, so input is matched with what the user actually sees.
class TerminalFrontEnd : public FrontEnd {
public:
    ~TerminalFrontEnd() override { Close(); }

    bool Open(std::string* error) {
        // The locale has to be set before newterm, since ncurses takes its character handling from
        // it, and nl_langinfo below reports the codeset of the same locale.
        std::setlocale(LC_CTYPE, "");
        if (!std::getenv("ESCDELAY")) setenv("ESCDELAY", "25", 1);
        HoldStandardError();
        // Unlike initscr, newterm returns null on failure instead of ending the program, which
        // lets the caller get an error text.
        screen_ = newterm(nullptr, stdout, stdin);
        if (!screen_) {
            // Close does nothing without a screen, so the held output has to be given back here.
            RestoreStandardError();
            const char* term = std::getenv("TERM");
            *error = std::string("cannot drive this terminal (TERM=") + (term ? term : "") + ")";
            return false;
        }
        set_term(screen_);
        g_open = this;
        // A program that exits without destroying this object would leave the terminal in curses
        // mode. The handler closes it then, and finds a null pointer if Close has already run.
        std::atexit([] {
            if (g_open) g_open->Close();
        });
        set_escdelay(kEscapeDelayMs);
        cbreak();
        noecho();
        // Without newline translation Enter arrives as a carriage return. Translate accepts both
        // forms.
        nonl();
        keypad(stdscr, TRUE);
        // getch must return ERR at once when nothing is waiting, because WaitInput does its
        // waiting in poll, where it can also watch the end-of-session descriptor and the deadline.
        nodelay(stdscr, TRUE);
        mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON1_CLICKED, nullptr);
        // A zero interval stops ncurses from merging a press and a release into a click, so both
        // reach Mouse separately.
        mouseinterval(0);
        // Keys typed before any page could be seen (while ./run.sh built the
        // program) are meant for no page: the first one would take them blind.
        flushinp();
        if (has_colors()) {
            start_color();
            caps_.colour = COLORS >= 8;
        } else {
            caps_.colour = false;
        }
        const char* codeset = nl_langinfo(CODESET);
        caps_.halfBlocks = codeset && std::strcmp(codeset, "UTF-8") == 0;
        return true;
    }

    // May be called repeatedly: the destructor, Gone and the exit handler all come here, and a
    // null screen makes later calls return at once. Standard error is restored only after endwin,
    // so the held text lands on the normal screen and not on a page.
    void Close() {
        if (!screen_) return;
        endwin();
        delscreen(screen_);
        screen_ = nullptr;
        if (g_open == this) g_open = nullptr;
        RestoreStandardError();
    }

    // The layout is made for the whole screen and takes no page, so the handle is not needed and a
    // full redraw serves both showing and closing.
    void PageShown(HWND page) override {
        (void)page;
        Draw();
    }
    void PageClosed(HWND page) override {
        (void)page;
        Draw();
    }

    // Returns true with the input filled in, or false when the time is up or the session is to
    // end. A negative timeout waits without limit. With a timeout of 0, keys already waiting are
    // still taken, because the deadline is looked at only once getch has nothing more.
    bool WaitInput(HWND activePage, int timeoutMs, Input* input) override {
        using Clock = std::chrono::steady_clock;
        // The deadline is fixed before drawing, so redraws and ignored keys use up the caller's
        // time and do not extend it.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
        Draw();
        int emptyWakeUps = 0;
        for (;;) {
            // ncurses may hold bytes it has already read, which poll cannot see. Going to poll
            // before getch returns ERR could leave a typed key waiting for the next one.
            int ch = getch();
            if (ch != ERR) {
                emptyWakeUps = 0;
                switch (Translate(ch, activePage, input)) {
                case Outcome::Input: return true;
                case Outcome::Redraw: Draw(); break;
                case Outcome::Nothing: break;
                }
                continue;
            }
            int wait = -1;
            if (timeoutMs >= 0) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                if (left <= 0) return false;
                wait = static_cast<int>(left);
            }
            pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {standin::EndOfSessionFd(), POLLIN, 0}};
            int polled = poll(ready, 2, wait);
            // Asked before the result of poll is examined, so that a signal that both interrupts
            // poll and ends the session leaves the loop and is not retried as a resize.
            if (standin::EndOfSessionRequested()) return false;
            if (polled < 0) {
                if (errno == EINTR) continue;  // a resize: ncurses reports it as a key
                Gone("cannot read the terminal");
            }
            if (polled == 0) continue;
            // A closed terminal ends the user's session, as its SIGHUP does.
            if (ready[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                standin::RequestEndOfSession(SIGHUP);
                return false;
            }
            // Counts wake-ups after which getch had nothing to give. A key that is read sets the
            // count back to zero, so only an unbroken run of them ends in Gone, which keeps a dead
            // terminal from spinning this loop forever.
            if (++emptyWakeUps > kMaxEmptyWakeUps) Gone("the terminal sends nothing readable");
        }
    }

private:
    enum class Outcome { Input, Redraw, Nothing };

    // Keeps standard error in a temporary file while the pages are up.
    void HoldStandardError() {
        std::fflush(stderr);
        held_ = std::tmpfile();
        // Without a temporary file the pages still run, with standard error left where it was. A
        // null held_ tells RestoreStandardError that there is nothing to undo.
        if (!held_) return;
        savedStderr_ = dup(STDERR_FILENO);
        if (savedStderr_ < 0 || dup2(fileno(held_), STDERR_FILENO) < 0) {
            std::fclose(held_);
            held_ = nullptr;
        }
    }

    void RestoreStandardError() {
        if (!held_) return;
        // The flush comes before the descriptor is switched back, so that text still in the buffer
        // joins the held file in its proper order.
        std::fflush(stderr);
        dup2(savedStderr_, STDERR_FILENO);
        close(savedStderr_);
        std::rewind(held_);
        char chunk[512];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, held_)) > 0) std::fwrite(chunk, 1, got, stderr);
        std::fflush(stderr);
        std::fclose(held_);
        held_ = nullptr;
    }

    // Closes first, so that anything written to standard error from here on goes to the restored
    // terminal and not into the held file.
    [[noreturn]] void Gone(const char* why) {
        Close();
        standin::Fatal(why);
    }

    Outcome Key(standin::Key key, Input* input) {
        input->type = Input::Type::KeyPress;
        input->key = key;
        return Outcome::Input;
    }

    Outcome Translate(int ch, HWND page, Input* input) {
        // Handled before the too-small test below, since enlarging the window is the way out of
        // that state.
        if (ch == KEY_RESIZE) return Outcome::Redraw;
        if (ch == kCtrlL) {
            // Marks the physical screen as unknown, so the refresh in Draw repaints every cell and
            // wipes out what other programs have written over the page.
            clearok(curscr, TRUE);
            return Outcome::Redraw;
        }
        // Goes to Mouse even when no page can be seen, because the event has to be taken off the
        // ncurses queue. Mouse makes the same visibility test afterwards.
        if (ch == KEY_MOUSE) return Mouse(page, input);
        // Nothing on the page can be seen: keys would act blind.
        if (tooSmall_ || !page) return Outcome::Nothing;
        switch (ch) {
        case kEscape: {
            // Alt+letter arrives as Escape and the letter together.
            int next = getch();
            if (next == ERR) return Key(Key::Escape, input);
            // Key codes of ncurses lie above the byte range and isalnum is undefined for them, so
            // the range is tested first. Any other key after Escape is dropped together with the
            // Escape.
            if (next < 0x80 && std::isalnum(next)) {
                input->type = Input::Type::KeyPress;
                input->key = Key::Character;
                input->character = static_cast<char>(next);
                return Outcome::Input;
            }
            return Outcome::Nothing;
        }
        case '\t': return Key(Key::Tab, input);
        case KEY_BTAB: return Key(Key::BackTab, input);
        case KEY_UP: return Key(Key::Up, input);
        case KEY_DOWN: return Key(Key::Down, input);
        case KEY_LEFT: return Key(Key::Left, input);
        case KEY_RIGHT: return Key(Key::Right, input);
        case ' ': return Key(Key::Space, input);
        case '\n':
        case '\r':
        case KEY_ENTER: return Key(Key::Enter, input);
        default: break;
        }
        if (ch >= 0 && ch < 0x80 && std::isalnum(ch)) {
            input->type = Input::Type::KeyPress;
            input->key = Key::Character;
            input->character = static_cast<char>(ch);
            return Outcome::Input;
        }
        return Outcome::Nothing;
    }

    // A press and a release over the same control make a click, as a
    // button takes it.
    Outcome Mouse(HWND page, Input* input) {
        MEVENT event;
        if (getmouse(&event) != OK || tooSmall_ || !page) return Outcome::Nothing;
        const HitBox* hit = HitAt(hits_, event.x, event.y);
        if (event.bstate & BUTTON1_PRESSED) {
            // The box is copied, because a redraw between press and release replaces hits_ and a
            // pointer into it would dangle.
            pressed_ = hit ? *hit : HitBox();
            havePress_ = hit != nullptr;
            return Outcome::Nothing;
        }
        // A press on one control released over another gives no click. havePress_ is needed
        // besides the comparison, since pressed_ holds a default box after a press on empty space.
        const bool click = (event.bstate & BUTTON1_CLICKED) ||
                           ((event.bstate & BUTTON1_RELEASED) && havePress_ && hit &&
                            hit->target == pressed_.target && hit->controlId == pressed_.controlId);
        if (event.bstate & BUTTON1_RELEASED) havePress_ = false;
        if (!click || !hit) return Outcome::Nothing;
        if (hit->target == HitBox::Target::CloseBox) {
            input->type = Input::Type::CloseBox;
            return Outcome::Input;
        }
        // A hidden or disabled control takes no click.
        if (!standin::ClickRefusal(page, hit->controlId).empty()) return Outcome::Nothing;
        input->type = Input::Type::Click;
        input->controlId = hit->controlId;
        return Outcome::Input;
    }

    // Turns a style into curses attributes, and allots a colour pair the first time a combination
    // of colours is used.
    attr_t Attributes(const Style& style) {
        attr_t attributes = A_NORMAL;
        if (style.attributes & kBold) attributes |= A_BOLD;
        if (style.attributes & kUnderline) attributes |= A_UNDERLINE;
        if (style.attributes & kReverse) attributes |= A_REVERSE;
        if (style.attributes & kDim) attributes |= A_DIM;
        if (style.attributes & kItalic) attributes |= A_ITALIC;
        if (!caps_.colour) return attributes;
        int fg = style.fg, bg = style.bg;
        // Eight colours: a bright foreground is the normal one in bold.
        if (COLORS < 16) {
            // Foreground 12, for example, becomes 4 with bold. A bright background just loses its
            // brightness, as bold affects the foreground only.
            if (fg >= 8) {
                fg -= 8;
                attributes |= A_BOLD;
            }
            if (bg >= 8) bg -= 8;
        }
        // With colours below 16 each combination has its own key: foreground 7 on background 1
        // gives 7 * 16 + 1 = 113.
        const int key = fg * 16 + bg;
        auto found = pairs_.find(key);
        if (found == pairs_.end()) {
            // Once the terminal has no pairs left, new combinations are drawn in the default
            // colours and keep only their bold, underline and similar attributes.
            if (nextPair_ >= COLOR_PAIRS) return attributes;
            init_pair(static_cast<short>(nextPair_), static_cast<short>(fg), static_cast<short>(bg));
            found = pairs_.emplace(key, nextPair_++).first;
        }
        return attributes | static_cast<attr_t>(COLOR_PAIR(found->second));
    }

    void PutCell(int row, int col, const Cell& cell) {
        attr_t attributes = Attributes(cell.style);
        switch (cell.special) {
        // The cast to unsigned char keeps a byte above 127 from being sign-extended into the
        // attribute bits of the chtype.
        case Special::None: mvaddch(row, col, static_cast<chtype>(static_cast<unsigned char>(cell.glyph)) | attributes); return;
        case Special::Horizontal: mvaddch(row, col, ACS_HLINE | attributes); return;
        case Special::Vertical: mvaddch(row, col, ACS_VLINE | attributes); return;
        case Special::TopLeft: mvaddch(row, col, ACS_ULCORNER | attributes); return;
        case Special::TopRight: mvaddch(row, col, ACS_URCORNER | attributes); return;
        case Special::BottomLeft: mvaddch(row, col, ACS_LLCORNER | attributes); return;
        case Special::BottomRight: mvaddch(row, col, ACS_LRCORNER | attributes); return;
        case Special::UpperHalf:
        case Special::Ellipsis:
            if (!caps_.halfBlocks) {
                mvaddch(row, col, static_cast<chtype>(cell.special == Special::Ellipsis ? '~' : ' ') | attributes);
                return;
            }
            // These glyphs take several bytes in UTF-8, more than the one character mvaddch
            // carries, so they go out as a string. The string call has no attribute argument,
            // hence attrset before it and the reset after it.
            attrset(attributes);
            mvaddstr(row, col, cell.special == Special::Ellipsis ? "\xE2\x80\xA6" : "\xE2\x96\x80");
            attrset(A_NORMAL);
            return;
        }
    }

    // Lays out and paints the whole screen each time. That stays cheap on the terminal, because
    // refresh sends only the cells that differ from what is shown.
    void Draw() {
        if (!screen_) return;
        int height, width;
        getmaxyx(stdscr, height, width);
        Screen screen = LayOutScreen(width, height, caps_);
        hits_ = screen.hits;
        tooSmall_ = screen.tooSmall;
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col) PutCell(row, col, screen.canvas.At(col, row));
        // The cursor is placed after the painting, since every mvaddch moves it.
        if (screen.cursorShown) {
            move(screen.cursorRow, screen.cursorCol);
            curs_set(1);
        } else {
            curs_set(0);
        }
        refresh();
    }

    SCREEN* screen_ = nullptr;
    FILE* held_ = nullptr;
    int savedStderr_ = -1;
    Capabilities caps_;
    std::vector<HitBox> hits_;
    bool tooSmall_ = false;
    HitBox pressed_;
    bool havePress_ = false;
    std::map<int, int> pairs_;
    // Numbering starts at 1 because curses reserves pair 0 for the default colours.
    int nextPair_ = 1;
};

}  // namespace

// Returns null with the error text set when the terminal cannot be driven. The object lives on the
// heap and is never moved, which the raw pointer in g_open relies on.
std::unique_ptr<standin::FrontEnd> MakeTerminalFrontEnd(std::string* error) {
    auto frontEnd = std::make_unique<TerminalFrontEnd>();
    if (!frontEnd->Open(error)) return nullptr;
    return frontEnd;
}

}  // namespace native
