#pragma once
// The view as the import run talks to it: what it shows goes out as text. A log folder's name
// need not be UTF-8, and it reaches the user inside a caption or a message; there it reads as
// the database keeps it (pathAsText), never as bytes a window or a terminal cannot decode.

#include <string>
#include <string_view>

#include "base/text.h"
#include "run/run_view.h"

namespace vqrlog {

class ShownTextView final : public RunView {
  public:
    explicit ShownTextView(RunView& view) : m_view(view) {}

    // The inputs pass as they are: the folder's bytes are what the run opens.
    std::string inputText(Input input) override { return m_view.inputText(input); }
    void setInputText(Input input, const std::string& text) override {
        m_view.setInputText(input, text);
    }
    // A message's own words are UTF-8, so that only a path's bytes change here.
    void alert(std::string_view text, std::string_view detail = {}) override {
        m_view.alert(pathAsText(text), pathAsText(detail));
    }
    void selectAndFocus(Input input) override { m_view.selectAndFocus(input); }
    void showCurrentFile(const std::string& path, const Counters& counters) override {
        m_view.showCurrentFile(pathAsText(path), counters);
    }
    void importStarted() override { m_view.importStarted(); }
    void waitingForDatabase() override { m_view.waitingForDatabase(); }
    void databaseWaitEnded() override { m_view.databaseWaitEnded(); }
    void importEnded(bool completed, const Counters& counters) override {
        m_view.importEnded(completed, counters);
    }
    void letEventsRun(const Counters& counters) override { m_view.letEventsRun(counters); }
    void unknownMonth(std::string_view file, std::int64_t line) override {
        m_view.unknownMonth(pathAsText(file), line);
    }

  private:
    RunView& m_view;
};

}  // namespace vqrlog
