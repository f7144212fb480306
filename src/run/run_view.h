#pragma once
// What the import run needs from the program that shows it (the window, the command line):
// the four inputs, messages, focus, the current file, and the busy state. Both programs
// implement it, so that they run the very same import.

#include <string>
#include <string_view>

#include "importers/import_hooks.h"

namespace vqrlog {

enum class Input { accessdb, logpath, monat, jahr };

// Thrown from a hook while the run imports when the user asked to cancel it; the run then
// rolls back and reports RunOutcome::Cancelled.
class ImportCancelled : public std::exception {
  public:
    const char* what() const noexcept override { return "import cancelled"; }
};

class RunView : public ImportHooks {
  public:
    virtual std::string inputText(Input input) = 0;
    virtual void setInputText(Input input, const std::string& text) = 0;
    // Beep, then show `text` in a modal message box with an OK button and the program's title;
    // `detail`, when given, says why (the window shows it as the box's detail text, the
    // command line as a line of its own after the text).
    virtual void alert(std::string_view text, std::string_view detail = {}) = 0;
    // Selects the whole text of `input` and gives it the focus: after a refusal by its check,
    // and after a failure part way that is about it (a database error, an unreadable log
    // file), once importEnded has made the inputs usable again.
    virtual void selectAndFocus(Input input) = 0;
    // Shows the full path of the file being offered and lets pending events run.
    virtual void showCurrentFile(const std::string& path, const Counters& counters) = 0;
    // Busy pointer; the inputs and both buttons disabled.
    virtual void importStarted() = 0;
    // The database is held by another program and the run waits for it: called when the wait
    // starts and then every few tens of milliseconds while it lasts. Shows that the run waits
    // (run_message::waitingForDatabase) with the busy pointer, lets pending events run, and
    // throws ImportCancelled once the user asked to cancel.
    virtual void waitingForDatabase() = 0;
    // The wait is over: the database is free, or the run ends.
    virtual void databaseWaitEnded() = 0;
    // Normal pointer. After a completed import only the exit button is enabled; after a
    // failed one the inputs and both buttons are enabled again for another try.
    virtual void importEnded(bool completed, const Counters& counters) = 0;
};

}  // namespace vqrlog
