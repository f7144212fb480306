#pragma once
// A view that records what a user would have seen of a run, with the inputs preset.

#include <map>
#include <string>
#include <vector>

#include "run/run_view.h"

namespace vqrlog::testing {

class RecordingView : public RunView {
  public:
    std::string inputText(Input input) override { return inputs[input]; }
    void setInputText(Input input, const std::string& text) override { inputs[input] = text; }
    void alert(std::string_view text) override { alerts.emplace_back(text); }
    void selectAndFocus(Input input) override { focused.push_back(input); }
    void showCurrentFile(const std::string& path, const Counters&) override {
        offered.push_back(path);
    }
    void importStarted() override { busy = true; }
    void importEnded(bool completed, const Counters&) override {
        busy = false;
        ended.push_back(completed);
    }
    void letEventsRun(const Counters&) override {}
    void unknownMonth(std::string_view file, std::int64_t line) override {
        unknownMonths.push_back(std::string(file) + ":" + std::to_string(line));
    }

    std::map<Input, std::string> inputs;
    std::vector<std::string> alerts;
    std::vector<Input> focused;
    std::vector<std::string> offered;
    std::vector<bool> ended;
    std::vector<std::string> unknownMonths;
    bool busy = false;
};

}  // namespace vqrlog::testing
