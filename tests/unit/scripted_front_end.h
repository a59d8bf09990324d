// A front-end for in-process tests: plays a queue of actions, one per wait for
// input, and records the pages shown.
#ifndef TESTS_SCRIPTED_FRONT_END_H
#define TESTS_SCRIPTED_FRONT_END_H

#include "window_system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

class ScriptedFrontEnd : public standin::FrontEnd {
public:
    // An action sees the active page and fills in the input to deliver; it
    // returns false to deliver nothing (an idle wait).
    using Action = std::function<bool(HWND page, standin::Input* input)>;

    ScriptedFrontEnd() { standin::SetFrontEnd(this); }
    ~ScriptedFrontEnd() override { standin::SetFrontEnd(nullptr); }

    void Then(Action action) { actions_.push_back(std::move(action)); }
    void ThenClick(int id) {
        Then([id](HWND, standin::Input* input) {
            input->type = standin::Input::Type::Click;
            input->controlId = id;
            return true;
        });
    }
    void ThenKey(standin::Key key) {
        Then([key](HWND, standin::Input* input) {
            input->type = standin::Input::Type::KeyPress;
            input->key = key;
            return true;
        });
    }
    void ThenClose() {
        Then([](HWND, standin::Input* input) {
            input->type = standin::Input::Type::CloseBox;
            return true;
        });
    }

    void PageShown(HWND page) override { shown.push_back(page->templateId); }

    bool WaitInput(HWND page, int timeoutMs, standin::Input* input) override {
        if (actions_.empty()) {
            if (timeoutMs >= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
                return false;
            }
            // Nothing left to do and nothing will happen: close every page so
            // that the test ends and reports instead of hanging.
            ADD_FAILURE() << "the script ran out while page " << page->templateId << " waits for input";
            for (HWND open : standin::OpenPages()) EndDialog(open, -2);
            return false;
        }
        Action action = std::move(actions_.front());
        actions_.pop_front();
        return action(page, input);
    }

    std::vector<int> shown;

private:
    std::deque<Action> actions_;
};

#endif  // TESTS_SCRIPTED_FRONT_END_H
