#pragma once
// The import ledger's part in one import run: it gives an older database the ledger, tells
// the guard whether the ledger holds the month, stamps the run's rows with its id, refuses a
// log whose bytes were imported before, and records the run and its files before the commit.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/log_kind.h"
#include "db/database.h"
#include "db/ledger.h"
#include "importers/log_import_frame.h"

namespace vqrlog {

// A log file holding exactly the bytes of one imported before, by any month's run. The run
// fails with it, and nothing of the month is stored.
class FileImportedBefore : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// "ERROR: Die Datei ... wurde bereits mit dem Monat MM/YYYY importiert.", with the name the
// file had then.
std::string fileImportedBeforeMessage(const std::string& path, const db::ImportedFile& earlier);

class RunLedger : public FileObserver {
  public:
    // Adds the ledger to a database made without it; call it inside the import's transaction.
    RunLedger(db::Database& database, int month, int year);

    // True when the ledger holds a run of the month.
    bool holdsMonth();
    // Takes the run's id; rows appended from now on carry it.
    void start(const Counters& before);
    // Refuses a file that gave rows and that the ledger holds already (FileImportedBefore);
    // keeps the others. A file rotated away from a log is counted into the log's entry.
    void fileRead(const db::FileRead& file) override;
    // Writes the run's entry and its files, with what the run stored since start.
    void finish(const Counters& after);

  private:
    db::Database& m_database;
    db::ImportEntry m_entry;
    Counters m_before;
    std::vector<db::FileRead> m_files;
    // Files rotated away from a log, by the log's stored path, until the log itself is read:
    // the youngest one read, with rows, rejects and date-times of all of them.
    std::map<std::string, db::FileRead> m_rotated;
};

}  // namespace vqrlog
