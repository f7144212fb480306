#pragma once
// A view that records what a user would have seen of a run, with the inputs preset.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "run/run_view.h"

namespace vqrlog::testing {

class RecordingView : public RunView {
  public:
    std::string inputText(Input input) override { return inputs[input]; }
    void setInputText(Input input, const std::string& text) override { inputs[input] = text; }
    void alert(std::string_view text, std::string_view detail = {}) override {
        alerts.emplace_back(text);
        details.emplace_back(detail);
    }
    void selectAndFocus(Input input) override { focused.push_back(input); }
    void showCurrentFile(const std::string& path, const Counters&) override {
        offered.push_back(path);
        if (whenOffered) whenOffered(path);
    }
    void importStarted() override { busy = true; }
    void importEnded(bool completed, const Counters&) override {
        busy = false;
        ended.push_back(completed);
    }
    void letEventsRun(const Counters&) override {}
    void waitingForDatabase() override {
        ++waitCalls;
        if (whileWaiting) whileWaiting();
    }
    void databaseWaitEnded() override { ++waitsEnded; }
    void unknownMonth(std::string_view file, std::int64_t line) override {
        unknownMonths.push_back(std::string(file) + ":" + std::to_string(line));
    }

    std::map<Input, std::string> inputs;
    std::vector<std::string> alerts;
    std::vector<std::string> details;  // one per alert, empty when it had none
    std::vector<Input> focused;
    std::vector<std::string> offered;
    std::vector<bool> ended;
    std::vector<std::string> unknownMonths;
    bool busy = false;
    int waitCalls = 0;                   // calls of waitingForDatabase
    int waitsEnded = 0;                  // calls of databaseWaitEnded
    std::function<void()> whileWaiting;  // run on every call of waitingForDatabase
    // Run when a name is offered, before its file is read.
    std::function<void(const std::string& path)> whenOffered;
};

}  // namespace vqrlog::testing
