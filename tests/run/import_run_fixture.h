#pragma once
// The import run driven as the window would drive it, against a test database on either
// backend: the inputs preset in a recording view, the logs written into a folder of the test's.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "platform/paths.h"
#include "run/import_run.h"
#include "run/recording_view.h"
#include "support/test_backend.h"
#include "support/test_support.h"

namespace vqrlog {

// For failure messages; ADL finds it in the run's namespace.
inline void PrintTo(RunOutcome outcome, std::ostream* out) {
    constexpr const char* kNames[] = {"Refused", "Imported", "Failed", "Cancelled"};
    *out << kNames[static_cast<int>(outcome)];
}

inline const std::string kAccessLine =
    "pc1 - meier [01/Mar/1998:10:00:00 +0100] \"GET http://x/ HTTP/1.0\" 200 10 Cached\r\n";

// The run reads the database's location from the accessdb input, as a user would type it.
class ImportRunFixture : public ::testing::Test {
  protected:
    void start(testing::BackendKind kind) {
        m_backend = testing::makeTestBackend(kind, m_dir);
        if (!m_backend) return;  // no server: skipped, or failed under CI
        m_location = m_backend->createDatabase();
        m_logs = m_dir.path() / "logs";
        std::filesystem::create_directory(m_logs);
        // A named string: g++ 12 warns, wrongly, of overlapping copies (-Wrestrict) where
        // " " is put before a temporary one.
        const std::string logs = m_logs.string();
        m_view.inputs = {{Input::accessdb, " " + m_location + " "},
                         {Input::logpath, " " + logs + " "},
                         {Input::monat, "03"},
                         {Input::jahr, "1998"}};
    }
    void writeLog(const std::string& name, const std::string& content) {
        m_dir.write("logs/" + name, content);
    }
    RunOutcome press() { return m_run.run(); }
    // The log folder as the run writes it back: closed by the system's separator.
    std::string closedFolder() const {
        return platform::utf8FromPath(m_logs) + platform::folderSeparator();
    }
    std::int64_t rows(const std::string& table) { return m_backend->countRows(table); }

    testing::TempDir m_dir;
    std::unique_ptr<testing::TestBackend> m_backend;
    std::string m_location;
    std::filesystem::path m_logs;
    testing::RecordingView m_view;
    // Declared last: its connection closes before the backend drops the test's schema.
    ImportRun m_run{m_view, DateOrder::DayMonthYear};
};

class ImportRunTest : public ImportRunFixture,
                      public ::testing::WithParamInterface<testing::BackendKind> {
  protected:
    void SetUp() override { start(GetParam()); }
};

}  // namespace vqrlog
