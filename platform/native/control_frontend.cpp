// The control channel: a test tool reads the pages and acts on them.
//
//   state          ->  "page N" (0: a message box) or "none", one "control"
//                      line per control, "end"
//                      control ID KIND VISIBLE ENABLED CHECK FOCUS TEXT
//                      earlier ID TEXT (each text the control held before, oldest first)
//   click ID       ->  "ok", or "error REASON" when the click cannot land
//   key NAME       ->  "ok" (escape enter space tab backtab up down left right,
//                      or one letter: its mnemonic)
//   close          ->  "ok" (the caption's close box)
//   timers hold|run ->  "ok": while held, no timer ticks, so that a tool reads
//                      a page as it first shows however long it takes; held
//                      from the start
//   end-session survived|called-off  ->  "ok", or "error REASON": the
//                      windows hear the session end (WM_QUERYENDSESSION, then
//                      WM_ENDSESSION TRUE with ENDSESSION_CLOSEAPP) or its end
//                      called off (WM_ENDSESSION FALSE); the program goes on,
//                      to end by itself or not
#include "end_session.h"
#include "frontends.h"
#include "host_files.h"
#include "standin.h"
#include "words.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

namespace native {
namespace {

using standin::ControlKind;
using standin::FrontEnd;
using standin::Input;
using standin::IsEnabled;
using standin::IsLiveWindow;
using standin::IsShown;
using standin::Key;
using standin::KindOf;

const char* KindName(ControlKind kind) {
    switch (kind) {
    case ControlKind::PushButton: return kPushButtonKind;
    case ControlKind::DefaultPushButton: return kDefaultPushButtonKind;
    case ControlKind::RadioButton: return kRadioButtonKind;
    case ControlKind::CheckBox: return kCheckBoxKind;
    case ControlKind::Text: return kTextKind;
    case ControlKind::Icon: return kIconKind;
    case ControlKind::Bitmap: return kBitmapKind;
    case ControlKind::Frame: return kFrameKind;
    case ControlKind::Other: break;
    }
    return kOtherKind;
}

// Dialog item identifiers are 16 bits: IDC_STATIC and a message box's text
// (0xFFFF) read as -1, as the Windows runner reads them.
int ItemId(HWND control) { return static_cast<short>(control->id); }

// The page as text: caption, then each visible control with its kind,
// identifier and text or state.
std::string DescribePage(HWND page) {
    if (!IsLiveWindow(page)) return "no page\n";
    std::string text = "page " + std::to_string(page->templateId) + " " + QuoteWord(page->text) + "\n";
    for (HWND control : page->children) {
        if (!IsShown(control)) continue;
        ControlKind kind = KindOf(control);
        text += "  ";
        text += KindName(kind);
        text += ItemId(control) == -1 ? std::string(" -") : " " + std::to_string(ItemId(control));
        if (control->imageId)
            text += " #" + std::to_string(control->imageId);
        else if (kind != ControlKind::Frame)
            text += " " + QuoteWord(control->text);
        if (kind == ControlKind::RadioButton || kind == ControlKind::CheckBox)
            text += control->checkState == BST_CHECKED ? " checked" : " unchecked";
        if (!IsEnabled(control)) text += " disabled";
        if (GetFocus() == control) text += " focus";
        text += "\n";
    }
    return text;
}

class ControlFrontEnd : public FrontEnd {
public:
    ControlFrontEnd(int fd, FILE* trace) : fd_(fd), trace_(trace) {}

    void PageShown(HWND page) override {
        if (!trace_) return;
        std::fputs(DescribePage(page).c_str(), trace_);
        std::fflush(trace_);
    }

    bool HoldsTimers() const override { return timersHeld_; }

    bool WaitInput(HWND activePage, int timeoutMs, Input* input) override {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
        for (;;) {
            std::string line;
            int wait = -1;
            if (timeoutMs >= 0) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                wait = left < 0 ? 0 : static_cast<int>(left);
            }
            if (!ReadLine(wait, &line)) return false;
            const bool held = timersHeld_;
            lookAgain_ = false;
            if (Handle(activePage, line, input)) return true;
            // Released: the modal loop looks at its timers again; told of
            // the session's end: at what its windows posted.
            if ((held && !timersHeld_) || lookAgain_) return false;
        }
    }

private:
    // One request line, waiting at most waitMs (-1: no limit).
    bool ReadLine(int waitMs, std::string* line) {
        for (;;) {
            size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                *line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return true;
            }
            pollfd ready[2] = {{fd_, POLLIN, 0}, {standin::EndOfSessionFd(), POLLIN, 0}};
            int polled = poll(ready, 2, waitMs);
            if (standin::EndOfSessionRequested()) return false;
            if (polled < 0 && errno == EINTR) continue;
            if (polled == 0) return false;
            char chunk[512];
            ssize_t got = read(fd_, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                // The test tool is gone: nobody can ever press a button again.
                std::fprintf(stderr, "setup stand-in: the control channel closed; ending the program\n");
                _exit(4);
            }
            buffer_.append(chunk, static_cast<size_t>(got));
        }
    }

    void Reply(const std::string& text) {
        const std::string out = text + "\n";
        if (!standin::WriteAll(fd_, out.data(), out.size())) _exit(4);
    }

    void ReplyState(HWND page) {
        std::string text;
        if (!page) {
            text = "none\n";
        } else {
            text = "page " + std::to_string(page->templateId) + "\n";
            for (HWND control : page->children) {
                text += "control " + std::to_string(ItemId(control)) + " " + KindName(KindOf(control)) + " " +
                        (IsShown(control) ? "1 " : "0 ") + (IsEnabled(control) ? "1 " : "0 ") +
                        std::to_string(control->checkState) + " " +
                        (GetFocus() == control ? "1 " : "0 ") + QuoteWord(control->text) + "\n";
                for (const std::string& earlier : control->earlierTexts)
                    text += "earlier " + std::to_string(control->id) + " " + QuoteWord(earlier) + "\n";
            }
        }
        Reply(text + "end");
    }

    // True when the request is an action for the dialog manager.
    bool Handle(HWND page, const std::string& line, Input* input) {
        std::vector<std::string> words;
        std::string error;
        if (!SplitWords(line, &words, &error)) {
            Reply("error " + error);
            return false;
        }
        if (words.empty()) {
            Reply("error empty request");
            return false;
        }
        const std::string& verb = words[0];
        if (verb == "state" && words.size() == 1) {
            ReplyState(page);
            return false;
        }
        if (verb == "click" && words.size() == 2) {
            char* end = nullptr;
            long id = std::strtol(words[1].c_str(), &end, 10);
            if (!end || *end) {
                Reply("error bad control identifier " + words[1]);
                return false;
            }
            std::string refusal = standin::ClickRefusal(page, static_cast<int>(id));
            if (!refusal.empty()) {
                Reply("error " + refusal);
                return false;
            }
            input->type = Input::Type::Click;
            input->controlId = static_cast<int>(id);
            Reply("ok");
            return true;
        }
        if (verb == "timers" && words.size() == 2 && (words[1] == "hold" || words[1] == "run")) {
            timersHeld_ = words[1] == "hold";
            Reply("ok");
            return false;
        }
        if (verb == "end-session" && words.size() == 2 &&
            (words[1] == kSessionEndSurvived || words[1] == kSessionEndCalledOff)) {
            const bool ending = words[1] == kSessionEndSurvived;
            const bool agreed = standin::TellEndOfSession(ending, ending ? ENDSESSION_CLOSEAPP : 0);
            lookAgain_ = true;
            Reply(agreed ? "ok" : "error a window did not let the session end");
            return false;
        }
        if (verb == "close" && words.size() == 1) {
            input->type = Input::Type::CloseBox;
            Reply("ok");
            return true;
        }
        if (verb == "key" && words.size() == 2) {
            static const std::map<std::string, Key> keys = {
                {"escape", Key::Escape}, {"enter", Key::Enter}, {"space", Key::Space},
                {"tab", Key::Tab},       {"backtab", Key::BackTab}, {"up", Key::Up},
                {"down", Key::Down},     {"left", Key::Left},   {"right", Key::Right}};
            input->type = Input::Type::KeyPress;
            auto found = keys.find(words[1]);
            if (found != keys.end()) {
                input->key = found->second;
            } else if (words[1].size() == 1) {
                input->key = Key::Character;
                input->character = words[1][0];
            } else {
                Reply("error unknown key " + words[1]);
                return false;
            }
            Reply("ok");
            return true;
        }
        Reply("error unknown request " + line);
        return false;
    }

    int fd_;
    FILE* trace_;
    std::string buffer_;
    bool timersHeld_ = true;
    bool lookAgain_ = false;  // the modal loop is to look at its queue
};

}  // namespace

std::unique_ptr<standin::FrontEnd> MakeControlFrontEnd(int fd, FILE* trace) {
    return std::make_unique<ControlFrontEnd>(fd, trace);
}

}  // namespace native
