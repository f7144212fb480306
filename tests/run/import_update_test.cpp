// Updates of a month the ledger holds, on both backends: whatever the sequence of updates, the
// tables end up as a plain import of the final files leaves them; a file changed other than by
// growing fails the update with nothing stored; a cut last line waits until the file stops
// changing, whatever the month.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "db/location.h"
#include "db/postgres_location.h"
#include "db/tables.h"
#include "importers/read_check.h"
#include "platform/paths.h"
#include "run/import_run.h"
#include "run/recording_view.h"
#include "support/test_backend.h"
#include "support/test_support.h"

namespace vqrlog {
namespace {

using testing::BackendKind;

std::string access(const std::string& day, const std::string& user = "meier") {
    return "pc1 - " + user + " [" + day +
           "/Mar/1998:10:00:00 +0100] \"GET http://x/ HTTP/1.0\" 200 10 Cached";
}

std::string utf16le(const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

std::time_t localTime(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

const std::time_t kMonthRunning = localTime(1998, 3, 20);
const std::time_t kMonthOver = localTime(1998, 4, 2);

class ImportUpdateTest : public ::testing::TestWithParam<BackendKind> {
  protected:
    void SetUp() override {
        m_backend = testing::makeTestBackend(GetParam(), m_dir);
        if (!m_backend) return;
        m_location = m_backend->createDatabase();
        std::filesystem::create_directory(m_dir / "logs");
    }
    // Writes a log with a modification time of its own, as a writer a second later would:
    // the quick check compares size and time.
    void writeLog(const std::string& name, const std::string& bytes) {
        const auto path = m_dir.write("logs/" + name, bytes);
        std::filesystem::last_write_time(path, m_fileTime += std::chrono::seconds(1));
    }
    RunOutcome import(bool update, std::time_t now = kMonthRunning, bool verify = false) {
        m_view = testing::RecordingView{};
        m_view.inputs = {{Input::accessdb, m_location},
                         {Input::logpath, (m_dir / "logs").string()},
                         {Input::monat, "3"},
                         {Input::jahr, "1998"}};
        ImportRun run(m_view, DateOrder::DayMonthYear);
        run.setUpdate(update, verify);
        run.setClock([now] { return now; });
        return run.run();
    }
    // Every table's rows without the run that stored them, in one order.
    std::vector<std::string> contents() {
        std::vector<std::string> all;
        for (const auto& table : db::importTables()) {
            std::string columns;
            for (const auto& column : table.columns)
                columns += (columns.empty() ? "\"" : ", \"") + std::string(column.name) + "\"";
            for (auto& row : m_backend->query("SELECT " + columns + " FROM " +
                                              std::string(table.name) + " ORDER BY " + columns))
                all.push_back(std::string(table.name) + ": " + row);
        }
        return all;
    }
    std::string alerts() const { return ::testing::PrintToString(m_view.alerts); }
    void emptyTheDatabase() {
        for (const auto& id : m_backend->query("SELECT id FROM proxy_import"))
            m_backend->exec("DELETE FROM proxy_import_file WHERE import_id = " + id);
        for (const auto& table : db::importTables())
            m_backend->exec("DELETE FROM " + std::string(table.name));
        m_backend->exec("DELETE FROM proxy_import");
    }
    // Takes the month out as --remove does, and imports the logs as they are now in one go.
    std::vector<std::string> plainImportOfTheFinalFiles() {
        emptyTheDatabase();
        EXPECT_EQ(import(false, kMonthOver), RunOutcome::Imported) << alerts();
        return contents();
    }
    // An empty database and log folder, for a sequence to run again at another time.
    void startOver() {
        emptyTheDatabase();
        std::filesystem::remove_all(m_dir / "logs");
        std::filesystem::create_directory(m_dir / "logs");
    }
    std::int64_t runs() { return m_backend->countRows("proxy_import"); }
    // Compresses a log as logrotate's gzip does: the .gz keeps the log's modification time,
    // and the log goes.
    void compressLog(const std::string& name) {
        const auto plain = m_dir / ("logs/" + name);
        const auto compressed =
            m_dir.write("logs/" + name + ".gz", testing::gzipped(testing::fileBytes(plain)));
        std::filesystem::last_write_time(compressed, std::filesystem::last_write_time(plain));
        std::filesystem::remove(plain);
    }

    testing::TempDir m_dir;
    std::unique_ptr<testing::TestBackend> m_backend;
    std::string m_location;
    testing::RecordingView m_view;
    std::filesystem::file_time_type m_fileTime =
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
};

INSTANTIATE_TEST_SUITE_P(Backends, ImportUpdateTest, ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

TEST_P(ImportUpdateTest, AnySequenceOfUpdatesStoresWhatAPlainImportOfTheFinalFilesStores) {
    // Each step: the logs as they stand, then an update at that time. Lines are appended, a
    // daily log comes, a line is cut by the writer (and its rest follows), a line ends with
    // CR whose LF comes in the next step, a line fits no layout (its number must be right).
    struct Step {
        std::vector<std::pair<std::string, std::string>> logs;
        std::time_t now;
    };
    const std::string a1 = access("01") + "\r\n", a2 = access("02") + "\r\n";
    const std::string cut = access("03", "mue");
    const std::string e1 = "01.03.1998 10:00:00 Fehler eins\n";
    const std::vector<Step> steps = {
        {{{"PA_M_03.LOG", a1 + a2 + cut}, {"PE_M_03.LOG", utf16le(e1 + "01.03.1998 11")}},
         kMonthRunning},
        // Nothing new but longer cut lines.
        {{{"PA_M_03.LOG", a1 + a2 + cut + "l"}, {"PE_M_03.LOG", utf16le(e1 + "01.03.1998 11:0")}},
         kMonthRunning},
        {{{"PA_M_03.LOG", a1 + a2 + cut + "ller]\r"},
          {"PE_M_03.LOG", utf16le(e1 + "01.03.1998 11:00:00 zwei\nkaputt\n")},
          {"PA980304.LOG", access("04") + "\n"}},
         kMonthRunning},
        {{{"PA_M_03.LOG", a1 + a2 + cut + "ller]\r\nkaputt\r\n" + access("05")}}, kMonthRunning},
        // The file is as the last update left it: its cut last line is stored.
        {{}, kMonthOver},
        {{{"PA980331.LOG", access("31") + "\n"}}, kMonthOver},
    };
    if (!m_backend) return;
    for (std::size_t step = 0; step < steps.size(); ++step) {
        for (const auto& [name, bytes] : steps[step].logs) writeLog(name, bytes);
        ASSERT_EQ(import(true, steps[step].now), RunOutcome::Imported) << step << alerts();
    }
    const auto updated = contents();
    EXPECT_EQ(m_backend->countRows("proxy_import"), 5);  // the step with nothing new left none
    EXPECT_EQ(plainImportOfTheFinalFiles(), updated);
    EXPECT_EQ(m_backend->countRows("proxy_reject"), 2) << ::testing::PrintToString(updated);
}

// A log copied into the folder while an update runs, or a writer in the middle of a line: the
// update finds the last line cut, in UTF-8 and in UTF-16 at an odd byte.
const std::string kCutAccess = "10.2.1.3 - frei [02/Mar/1998:1";
const std::string kAccessRest = "0:00:00 +0100] \"GET http://x/ HTTP/1.0\" 200 10 Cached\n";
const std::string kErrors =
    utf16le("02.03.1998 10:00:00 Fehler eins\r\n02.03.1998 11:00:00 Fehler zwei\r\n");
constexpr std::size_t kErrorsCut = 2 + 2 * 44 + 1;  // inside the second line's time

TEST_P(ImportUpdateTest, AHalfWrittenLastLineWaitsForTheWriterWhateverTheMonth) {
    if (!m_backend) return;
    for (const std::time_t now : {kMonthRunning, kMonthOver}) {
        SCOPED_TRACE(now == kMonthRunning ? "month running" : "month over");
        startOver();
        writeLog("PA980302.LOG", access("01") + "\n" + kCutAccess);
        writeLog("PE980302.LOG", kErrors.substr(0, kErrorsCut));
        ASSERT_EQ(import(true, now), RunOutcome::Imported) << alerts();
        EXPECT_EQ(m_backend->countRows("proxy_access"), 1);
        EXPECT_EQ(m_backend->countRows("proxy_error"), 1);
        EXPECT_NE(
            alerts().find("Die letzte Zeile von " + (m_dir / "logs" / "PA980302.LOG").string() +
                          " hat noch kein Zeilenende"),
            std::string::npos)
            << alerts();

        // Only the cut lines grew: nothing to store, and no run to count.
        writeLog("PA980302.LOG", access("01") + "\n" + kCutAccess + "0:00");
        writeLog("PE980302.LOG", kErrors.substr(0, kErrorsCut + 4));
        ASSERT_EQ(import(true, now), RunOutcome::Imported) << alerts();
        EXPECT_NE(alerts().find("nichts Neues"), std::string::npos) << alerts();
        EXPECT_EQ(runs(), 1);

        writeLog("PA980302.LOG", access("01") + "\n" + kCutAccess + kAccessRest);
        writeLog("PE980302.LOG", kErrors);
        ASSERT_EQ(import(true, now), RunOutcome::Imported) << alerts();
        EXPECT_EQ(runs(), 2);
        const auto updated = contents();
        EXPECT_EQ(plainImportOfTheFinalFiles(), updated);
        EXPECT_EQ(m_backend->countRows("proxy_reject"), 0) << ::testing::PrintToString(updated);
    }
}

TEST_P(ImportUpdateTest, AHalfWrittenLastLineIsStoredOnceTheFileStopsChanging) {
    if (!m_backend) return;
    for (const std::time_t now : {kMonthRunning, kMonthOver}) {
        SCOPED_TRACE(now == kMonthRunning ? "month running" : "month over");
        startOver();
        writeLog("PA980302.LOG", access("01") + "\n" + kCutAccess);
        writeLog("PE980302.LOG", kErrors.substr(0, kErrorsCut));
        ASSERT_EQ(import(true, now), RunOutcome::Imported) << alerts();
        // Longer, then left as they are: the update after the one that saw them last stores
        // their cut lines, as a plain import of the files stores them.
        writeLog("PA980302.LOG", access("01") + "\n" + kCutAccess + "0:00");
        writeLog("PE980302.LOG", kErrors.substr(0, kErrorsCut + 4));
        ASSERT_EQ(import(true, now), RunOutcome::Imported) << alerts();
        EXPECT_EQ(m_backend->countRows("proxy_reject"), 0);
        ASSERT_EQ(import(true, now), RunOutcome::Imported) << alerts();
        EXPECT_EQ(alerts().find("kein Zeilenende"), std::string::npos) << alerts();
        ASSERT_EQ(import(true, now), RunOutcome::Imported) << alerts();
        EXPECT_NE(alerts().find("nichts Neues"), std::string::npos) << alerts();
        EXPECT_EQ(runs(), 2);
        const auto updated = contents();
        EXPECT_EQ(plainImportOfTheFinalFiles(), updated);
    }
}

TEST_P(ImportUpdateTest, AFileChangedOtherThanByGrowingFailsTheUpdateWithNothingStored) {
    struct Case {
        const char* what;
        std::string after;  // the monthly log as the update finds it
        const char* said;
        // Beside it, a file named as logrotate names one rotated away from it, which does not
        // hold the bytes read; "" for none.
        std::string rotatedAway;
    };
    const std::string before = access("01") + "\n" + access("02") + "\n";
    const std::vector<Case> cases = {
        {"rotated: shorter", access("03") + "\n", "ist kürzer als beim Import am", ""},
        {"rewritten: same length", access("03") + "\n" + access("04") + "\n",
         "sind nicht mehr die, die am", ""},
        {"rewritten, then grown", access("09") + "\n" + before, "sind nicht mehr die, die am", ""},
        {"rotated beside a file of other bytes", access("03") + "\n",
         "ist kürzer als beim Import am", access("01") + "\n" + access("09") + "\n"},
        {"emptied and grown past the old size beside a file of fewer bytes",
         access("07") + "\n" + access("08") + "\n" + access("09") + "\n",
         "sind nicht mehr die, die am", access("01") + "\n"},
    };
    if (!m_backend) return;
    // The same database and log folder as the refused update, ready to paste.
    const std::string database = platform::shellWord(
        db::readLocation(m_location).server ? db::maskedLocation(m_location) : m_location);
    const std::string advice =
        "vqrlog-import --remove --month 3 --year 1998 --db " + database +
        ", danach vqrlog-import --month 3 --year 1998 --db " + database + " --logs " +
        platform::shellWord((m_dir / "logs").string() + platform::folderSeparator()) + "\n";
    writeLog("PA_M_03.LOG", before);
    writeLog("PA980302.LOG", access("02") + "\n");
    ASSERT_EQ(import(true), RunOutcome::Imported) << alerts();
    const auto stored = contents();
    for (const auto& c : cases) {
        writeLog("PA_M_03.LOG", c.after);
        writeLog("PA980303.LOG", access("03") + "\n");  // new, and not stored either
        std::filesystem::remove(m_dir / "logs" / "PA_M_03.LOG.1");
        if (!c.rotatedAway.empty()) writeLog("PA_M_03.LOG.1", c.rotatedAway);
        EXPECT_EQ(import(true), RunOutcome::Failed) << c.what;
        ASSERT_EQ(m_view.alerts.size(), 1u) << c.what;
        const std::string& message = m_view.alerts[0];
        EXPECT_NE(message.find(c.said), std::string::npos) << c.what << message;
        EXPECT_NE(message.find("PA_M_03.LOG"), std::string::npos) << message;
        // Emptied and begun anew (copytruncate), or its first bytes otherwise changed: which
        // bytes and lines are gone, and where logrotate's copy holds them.
        const std::string gone = fmt::format(
            "Gespeichert sind die ersten {0} Bytes (Zeilen 1 bis 2) der alten Datei. Was danach, "
            "ab Byte {0} (ab Zeile 3), bis zum Rotieren in PA_M_03.LOG geschrieben wurde",
            before.size());
        EXPECT_NE(message.find(gone), std::string::npos) << message;
        EXPECT_EQ(message.find("Keine der rotierten Dateien im Logordner (PA_M_03.LOG.1) "
                               "beginnt mit den damals gelesenen Bytes.") != std::string::npos,
                  !c.rotatedAway.empty())
            << message;
        EXPECT_NE(message.find(advice), std::string::npos) << message;
        EXPECT_NE(message.find("Achtung: Zeilen, die aus PA_M_03.LOG schon wegrotiert wurden"),
                  std::string::npos)
            << message;
        EXPECT_EQ(contents(), stored) << c.what;
        EXPECT_EQ(m_backend->countRows("proxy_import"), 1) << c.what;
    }
}

// logrotate's ways with the monthly log, as the rows of a table: where the log's bytes go when
// it is rotated (the first and the second time), and how.
struct Rotation {
    const char* name;
    std::string firstName;      // what the log is rotated to the first time
    std::string secondName;     // and the second time; a numbered first one moves on to ".2"
    bool compress = false;      // the rotated file compressed (logrotate's compress)
    bool copytruncate = false;  // the log copied and emptied rather than renamed
    bool newLogLater = false;   // an update runs before the writer begins the log anew
};

const std::vector<Rotation> kRotations = {
    {"numbered", ".1", ".1", false, false, false},
    {"numbered_compressed", ".1", ".1", true, false, false},
    {"dated", "-19980315", "-19980320", false, false, false},
    {"dated_compressed", "-19980315", "-19980320", true, false, false},
    {"copytruncate", ".1", ".1", false, true, false},
    {"renamed_new_log_later", ".1", ".1", false, false, true},
};

class RotatedLogTest : public ImportUpdateTest {
  protected:
    // Rotates PA_M_03.LOG, which holds `bytes`, to the name `suffix` gives, as `rotation` says.
    void rotate(const Rotation& rotation, const std::string& suffix, const std::string& bytes) {
        const auto logs = m_dir / "logs";
        const std::string gz = rotation.compress ? ".gz" : "";
        if (suffix == ".1" && std::filesystem::exists(logs / ("PA_M_03.LOG.1" + gz)))
            std::filesystem::rename(logs / ("PA_M_03.LOG.1" + gz), logs / ("PA_M_03.LOG.2" + gz));
        const std::string rotated = "PA_M_03.LOG" + suffix;
        if (rotation.copytruncate) {
            writeLog(rotated, bytes);
            writeLog("PA_M_03.LOG", "");
        } else {
            std::filesystem::rename(logs / "PA_M_03.LOG", logs / rotated);
        }
        if (rotation.compress) compressLog(rotated);
    }
    // The rows, each reject named by the log it was rotated from: an update names a file as it
    // lay when it read it, and logrotate renames it on.
    std::vector<std::string> contentsByLog() {
        static const std::regex rotatedName(R"(PA_M_03\.LOG(\.[0-9]+|-[0-9]{8})?(\.gz)?)");
        auto rows = contents();
        for (auto& row : rows) row = std::regex_replace(row, rotatedName, "PA_M_03.LOG");
        std::sort(rows.begin(), rows.end());
        return rows;
    }
};

INSTANTIATE_TEST_SUITE_P(Backends, RotatedLogTest, ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

TEST_P(RotatedLogTest, UpdatesAcrossRotationsStoreWhatAPlainImportOfTheFinalFilesStores) {
    // The log's lines, each part of them with a line that fits no layout, so that the rejects'
    // files and line numbers are compared too. `b` and `e` are written between an update and
    // the rotation: they are read from the rotated file.
    const auto part = [](const std::string& day, const std::string& user, int lines) {
        std::string text;
        for (int i = 0; i < lines; ++i) text += access(day, user + std::to_string(i)) + "\n";
        return text + "kaputt " + user + "\n";
    };
    const std::string a = part("01", "a", 2), b = part("02", "b", 1), c = part("03", "c", 4),
                      d = part("04", "d", 1), e = part("05", "e", 1), f = part("06", "f", 1);
    if (!m_backend) return;
    for (const auto& rotation : kRotations) {
        SCOPED_TRACE(rotation.name);
        startOver();
        writeLog("PA_M_03.LOG", a);
        ASSERT_EQ(import(true), RunOutcome::Imported) << alerts();
        writeLog("PA_M_03.LOG", a + b);
        rotate(rotation, rotation.firstName, a + b);
        if (rotation.newLogLater) {
            ASSERT_EQ(import(true), RunOutcome::Imported) << alerts();
            EXPECT_EQ(m_backend->countRows("proxy_access"), 3);
        }
        // Longer than what was read, from other first bytes.
        writeLog("PA_M_03.LOG", c);
        ASSERT_EQ(import(true), RunOutcome::Imported) << alerts();
        // The reject of b is named by the file it was read from, as it lay.
        const std::string firstRotated =
            "PA_M_03.LOG" + rotation.firstName + (rotation.compress ? ".gz" : "");
        EXPECT_EQ(m_backend->query("SELECT count(*) FROM proxy_reject WHERE file LIKE '%" +
                                   firstRotated + "' AND line = 5"),
                  std::vector<std::string>{"1"});
        writeLog("PA_M_03.LOG", c + d);
        ASSERT_EQ(import(true), RunOutcome::Imported) << alerts();
        writeLog("PA_M_03.LOG", c + d + e);
        rotate(rotation, rotation.secondName, c + d + e);
        writeLog("PA_M_03.LOG", f);  // shorter than what was read
        ASSERT_EQ(import(true), RunOutcome::Imported) << alerts();
        ASSERT_EQ(import(true, kMonthOver, true), RunOutcome::Imported) << alerts();
        // The ledger knows the log by its own name only, whatever it was read from.
        for (const auto& path : m_backend->query("SELECT DISTINCT path FROM proxy_import_file"))
            EXPECT_TRUE(path.ends_with("PA_M_03.LOG")) << path;
        EXPECT_EQ(m_backend->countRows("proxy_access"), 2 + 1 + 4 + 1 + 1 + 1);
        const auto updated = contentsByLog();
        plainImportOfTheFinalFiles();
        EXPECT_EQ(contentsByLog(), updated);
    }
}

TEST_P(ImportUpdateTest, AFileThatLooksUnchangedIsNotReadUnlessVerified) {
    if (!m_backend) return;
    writeLog("PA_M_03.LOG", access("01") + "\n");
    ASSERT_EQ(import(true), RunOutcome::Imported) << alerts();
    const auto path = m_dir / "logs" / "PA_M_03.LOG";
    const auto time = std::filesystem::last_write_time(path);
    // Same size and time, other bytes: only reading would tell.
    m_dir.write("logs/PA_M_03.LOG", access("02") + "\n");
    std::filesystem::last_write_time(path, time);

    ASSERT_EQ(import(true), RunOutcome::Imported) << alerts();
    EXPECT_NE(alerts().find("nichts Neues"), std::string::npos) << alerts();
    EXPECT_EQ(import(true, kMonthRunning, true), RunOutcome::Failed) << alerts();
    EXPECT_NE(alerts().find("sind nicht mehr die"), std::string::npos) << alerts();
}

// A log of several check windows, each line its own.
std::string bigLog(int lines, const std::string& user = "meier") {
    std::string log;
    for (int i = 0; i < lines; ++i) log += access(fmt::format("{:02}", 1 + i % 28), user) + "\n";
    return log;
}

TEST_P(ImportUpdateTest, AGrownFileIsCheckedByItsWindowsAndTheWholeHashOnlyWhenVerified) {
    // The log grows by a line after a rewrite of one line that keeps its length: in the first
    // window, in the last before the end of what was read, or between them, which only the
    // whole hash (--verify) sees.
    struct Case {
        const char* what;
        std::size_t perMille;  // where the rewritten line lies in the log
        bool hourlyRefuses;
    };
    const std::vector<Case> cases = {
        {"first window", 0, true},
        {"last window", 999, true},
        {"between the windows", 500, false},
    };
    if (!m_backend) return;
    const std::string before = bigLog(3000);  // about 240 KiB: four windows
    ASSERT_GT(before.size(), 3 * kCheckWindowBytes);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startOver();
        writeLog("PA_M_03.LOG", before);
        ASSERT_EQ(import(true), RunOutcome::Imported) << alerts();
        const auto stored = contents();
        std::string after = before;
        const std::size_t line = after.rfind('\n', before.size() * c.perMille / 1000);
        const std::size_t at = line == std::string::npos ? 0 : line + 1;
        after.replace(after.find("meier", at), 5, "mayer");
        writeLog("PA_M_03.LOG", after + access("28", "neu") + "\n");
        if (c.hourlyRefuses) {
            EXPECT_EQ(import(true), RunOutcome::Failed);
            EXPECT_NE(alerts().find("sind nicht mehr die"), std::string::npos) << alerts();
            EXPECT_EQ(contents(), stored);
            continue;
        }
        // The documented trade-off: the hourly update reads the new line, the month-end
        // run hashes what was read before and refuses.
        ASSERT_EQ(import(true), RunOutcome::Imported) << alerts();
        EXPECT_EQ(m_backend->countRows("proxy_access"), 3001);
        writeLog("PA_M_03.LOG", after + access("28", "neu") + "\n" + access("28", "neu") + "\n");
        EXPECT_EQ(import(true, kMonthOver, true), RunOutcome::Failed);
        EXPECT_NE(alerts().find("sind nicht mehr die"), std::string::npos) << alerts();
    }
}

TEST_P(ImportUpdateTest, ALedgerWithoutTheHashStateStillUpdatesHashingFromTheStart) {
    if (!m_backend) return;
    const std::string before = bigLog(3000);
    writeLog("PA_M_03.LOG", before);
    writeLog("PE_M_03.LOG", "01.03.1998 10:00:00 Fehler\n");
    ASSERT_EQ(import(true), RunOutcome::Imported) << alerts();
    // As an earlier version left it; the next run adds the columns again, NULL for this run.
    for (const char* column : {"sha256_state", "head_sha256", "tail_sha256"})
        m_backend->exec(fmt::format("ALTER TABLE proxy_import_file DROP COLUMN {}", column));

    // Between the windows: seen only by the whole hash, which is all such an entry allows.
    std::string rewritten = before;
    rewritten.replace(rewritten.find("meier", before.size() / 2), 5, "mayer");
    writeLog("PA_M_03.LOG", rewritten + access("28", "neu") + "\n");
    EXPECT_EQ(import(true), RunOutcome::Failed);
    EXPECT_NE(alerts().find("sind nicht mehr die"), std::string::npos) << alerts();

    writeLog("PA_M_03.LOG", before + access("28", "neu") + "\n");
    writeLog("PE_M_03.LOG", "01.03.1998 10:00:00 Fehler\n01.03.1998 11:00:00 zwei\n");
    ASSERT_EQ(import(true), RunOutcome::Imported) << alerts();
    // Recorded now with what the next update goes on from.
    writeLog("PA_M_03.LOG", before + access("28", "neu") + "\n" + access("28", "alt") + "\n");
    ASSERT_EQ(import(true), RunOutcome::Imported) << alerts();
    EXPECT_EQ(m_backend->query("SELECT count(*) FROM proxy_import_file WHERE sha256_state IS NULL"),
              std::vector<std::string>{"2"});
    const auto updated = contents();
    EXPECT_EQ(plainImportOfTheFinalFiles(), updated);
    EXPECT_EQ(m_backend->countRows("proxy_access"), 3002);
}

TEST_P(ImportUpdateTest, AFileGoneIsNotedItsRowsStayAndAFailedUpdateLeavesAllAsBefore) {
    if (!m_backend) return;
    writeLog("PA980301.LOG", access("01") + "\n");
    writeLog("PE_M_03.LOG", "01.03.1998 10:00:00 Fehler\n");
    ASSERT_EQ(import(true), RunOutcome::Imported) << alerts();
    std::filesystem::remove(m_dir / "logs" / "PA980301.LOG");
    ASSERT_EQ(import(true), RunOutcome::Imported) << alerts();
    EXPECT_NE(alerts().find("Nicht mehr im Logordner"), std::string::npos) << alerts();
    EXPECT_NE(alerts().find("PA980301.LOG"), std::string::npos) << alerts();
    EXPECT_EQ(m_backend->countRows("proxy_access"), 1);

    // A row the database can't take fails the update after the access log's rows were written.
    writeLog("PA980302.LOG", access("02") + "\n");
    writeLog("PE_M_03.LOG", "01.03.1998 10:00:00 Fehler\n02.03.1998 10:00:00 Fehler\n");
    const auto ledger = m_backend->query("SELECT * FROM proxy_import_file ORDER BY path");
    m_backend->exec("DROP TABLE proxy_error");
    m_backend->exec("CREATE TABLE proxy_error (datetime TEXT, import_id INTEGER)");
    EXPECT_EQ(import(true), RunOutcome::Failed) << alerts();
    EXPECT_EQ(m_backend->query("SELECT * FROM proxy_import_file ORDER BY path"), ledger);
    EXPECT_EQ(m_backend->countRows("proxy_access"), 1);
}

TEST_P(ImportUpdateTest, LogsWhoseReadGaveNoRowAreNoDuplicatesOfEachOther) {
    if (!m_backend) return;
    // Days without errors, and a UTF-16 log before its first line end: their bytes are the
    // same as other files', and the update and the month's last run must go on all the same.
    writeLog("PE980301.LOG", "\xEF\xBB\xBF");
    writeLog("PE980302.LOG", "\xFF\xFE");
    ASSERT_EQ(import(true), RunOutcome::Imported) << alerts();
    writeLog("PE980303.LOG", "\xEF\xBB\xBF");
    writeLog("PE980304.LOG", "\xFF\xFE");
    writeLog("PA980304.LOG", utf16le(access("04")));
    ASSERT_EQ(import(true), RunOutcome::Imported) << alerts();
    writeLog("PA980305.LOG", utf16le(access("05")));
    writeLog("PA980304.LOG", utf16le(access("04") + "\n"));
    ASSERT_EQ(import(true, kMonthOver), RunOutcome::Imported) << alerts();
    EXPECT_EQ(m_backend->countRows("proxy_access"), 1);
    EXPECT_EQ(m_backend->countRows("proxy_reject"), 0);
}

TEST_P(ImportUpdateTest, WithoutUpdateAMonthTheLedgerHoldsIsStillRefused) {
    if (!m_backend) return;
    writeLog("PA980301.LOG", access("01") + "\n");
    ASSERT_EQ(import(true), RunOutcome::Imported) << alerts();
    writeLog("PA980302.LOG", access("02") + "\n");
    EXPECT_EQ(import(false), RunOutcome::Refused);
    EXPECT_EQ(m_view.alerts, (std::vector<std::string>{std::string(run_message::alreadyImported)}));
    ASSERT_EQ(import(true), RunOutcome::Imported) << alerts();
    EXPECT_EQ(m_backend->countRows("proxy_access"), 2);
}

// The logs of one month, two of them with lines that fit no layout.
const std::vector<std::pair<std::string, std::string>> kMonthLogs = {
    {"PA_M_03.LOG", access("01") + "\r\n" + access("02") + "\r\nkaputt\r\n"},
    {"PA980304.LOG", access("04") + "\n" + access("04", "mueller")},
    {"PE980305.LOG", utf16le("05.03.1998 10:00:00 Fehler eins\r\nkaputt\r\n")},
};

TEST_P(ImportUpdateTest, AMonthOfCompressedLogsImportsAsThePlainOneAndRejectsNameTheFileAsItLies) {
    if (!m_backend) return;
    for (const auto& [name, bytes] : kMonthLogs) writeLog(name, bytes);
    ASSERT_EQ(import(false, kMonthOver), RunOutcome::Imported) << alerts();
    const auto plain = contents();
    const auto ledger = m_backend->query(
        "SELECT path || ' ' || size || ' ' || sha256 FROM proxy_import_file ORDER BY path");
    startOver();
    for (const auto& [name, bytes] : kMonthLogs) {
        writeLog(name, bytes);
        compressLog(name);
    }
    ASSERT_EQ(import(false, kMonthOver), RunOutcome::Imported) << alerts();
    std::vector<std::string> rejectsNamed;
    for (auto& row : contents())
        if (row.starts_with("proxy_reject")) rejectsNamed.push_back(row);
    ASSERT_EQ(rejectsNamed.size(), 2u);
    for (const auto& row : rejectsNamed) EXPECT_NE(row.find(".LOG.gz"), std::string::npos) << row;
    // The ledger knows the logs by their names before compression, with the plain bytes' hash.
    EXPECT_EQ(m_backend->query("SELECT path || ' ' || size || ' ' || sha256 FROM "
                               "proxy_import_file ORDER BY path"),
              ledger);
    auto withoutGz = contents();
    for (auto& row : withoutGz)
        for (std::size_t at; (at = row.find(".LOG.gz")) != std::string::npos;) row.erase(at + 4, 3);
    EXPECT_EQ(withoutGz, plain);
}

TEST_P(ImportUpdateTest, ACompressedLogCutOffOrCorruptFailsTheRunNamingItWithNothingStored) {
    const std::string log = access("04") + "\n" + access("05") + "\n";
    std::string corrupt = testing::gzipped(log);
    corrupt[corrupt.size() - 6] ^= 0x55;  // the trailer's check sum no longer fits
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"cut_off", testing::gzipped(log).substr(0, 20)},
        {"corrupt", corrupt},
        {"no_gzip", log},
    };
    if (!m_backend) return;
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        startOver();
        writeLog("PA980303.LOG", access("03") + "\n");
        writeLog("PA980304.LOG.gz", bytes);
        EXPECT_EQ(import(false, kMonthOver), RunOutcome::Failed);
        EXPECT_NE(alerts().find("PA980304.LOG.gz"), std::string::npos) << alerts();
        EXPECT_EQ(m_backend->countRows("proxy_access"), 0);
        EXPECT_EQ(runs(), 0);
    }
}

TEST_P(ImportUpdateTest, ADailyLogCompressedBetweenUpdatesIsReadOnFromWhereTheLastUpdateStopped) {
    // Each step: lines appended to PA980304.LOG, then whether logrotate compresses it, then an
    // update. Lines written between an update and the compression must not be lost, nor lines
    // read twice; a log compressed with nothing new is neither read again nor refused.
    struct Step {
        std::string appended;
        bool compress;
        bool readsIt;  // the update stores a run
    };
    const std::string cut = access("04", "mue");
    const std::vector<std::vector<Step>> sequences = {
        {{access("04") + "\n", false, true}, {access("04", "zwei") + "\n", true, true}},
        {{access("04") + "\n", false, true}, {"", true, false}, {"", false, false}},
        {{access("04") + "\n" + cut, false, true}, {"ller", true, true}},
        {{utf16le(access("04") + "\r"), false, true}, {std::string("\n\0", 2), true, true}},
    };
    if (!m_backend) return;
    for (std::size_t sequence = 0; sequence < sequences.size(); ++sequence) {
        SCOPED_TRACE(sequence);
        startOver();
        std::string log;
        for (const auto& step : sequences[sequence]) {
            log += step.appended;
            if (!std::filesystem::exists(m_dir / "logs/PA980304.LOG.gz")) {
                writeLog("PA980304.LOG", log);
                if (step.compress) compressLog("PA980304.LOG");
            }
            const auto runsBefore = runs();
            ASSERT_EQ(import(true), RunOutcome::Imported) << alerts();
            EXPECT_EQ(runs() - runsBefore, step.readsIt ? 1 : 0);
        }
        const auto updated = contents();
        EXPECT_EQ(plainImportOfTheFinalFiles(), updated);
    }
}

// Learning a compressed log's size takes decompressing it whole: an hourly update knows one
// whose own size and time are as the last run or update found it, read to its end, without
// that. One corrupted since, keeping its size and time, so passes (reading it would fail, as
// above) until --verify reads it; one replaced by other content, compressed before or after
// it was read, is read as any changed log is.
TEST_P(ImportUpdateTest, ACompressedLogAsLastFoundIsNotDecompressedAgainUnlessVerified) {
    const std::string log = access("04") + "\n" + access("04", "zwei") + "\n";
    const std::string other = access("05") + "\n" + access("05", "zwei") + "\n";
    if (!m_backend) return;
    for (const bool readCompressed : {false, true}) {
        SCOPED_TRACE(readCompressed);
        startOver();
        writeLog(readCompressed ? "PA980304.LOG.gz" : "PA980304.LOG",
                 readCompressed ? testing::gzipped(log) : log);
        ASSERT_EQ(import(true), RunOutcome::Imported) << alerts();
        if (!readCompressed) {
            compressLog("PA980304.LOG");
            ASSERT_EQ(import(true), RunOutcome::Imported) << alerts();  // decompressed once
        }
        const auto path = m_dir / "logs/PA980304.LOG.gz";
        const auto time = std::filesystem::last_write_time(path);
        std::string corrupt = testing::fileBytes(path);
        corrupt[corrupt.size() - 6] ^= 0x55;  // the trailer's check sum no longer fits
        m_dir.write("logs/PA980304.LOG.gz", corrupt);
        std::filesystem::last_write_time(path, time);
        const auto runsBefore = runs();

        ASSERT_EQ(import(true), RunOutcome::Imported) << alerts();
        EXPECT_NE(alerts().find("nichts Neues"), std::string::npos) << alerts();
        EXPECT_EQ(runs(), runsBefore);
        EXPECT_EQ(import(true, kMonthRunning, true), RunOutcome::Failed);
        EXPECT_NE(alerts().find("PA980304.LOG.gz"), std::string::npos) << alerts();

        writeLog("PA980304.LOG.gz", testing::gzipped(other));
        EXPECT_EQ(import(true), RunOutcome::Failed);
        EXPECT_NE(alerts().find("sind nicht mehr die"), std::string::npos) << alerts();
        EXPECT_EQ(m_backend->countRows("proxy_access"), 2);
        EXPECT_EQ(runs(), runsBefore);
    }
}

TEST_P(ImportUpdateTest, ALogBothPlainAndCompressedIsReadOnceWhenTheyAgreeAndRefusedWhenNot) {
    const std::string log = access("04") + "\n" + access("04", "zwei") + "\n";
    if (!m_backend) return;
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update);
        startOver();
        writeLog("PA980304.LOG", log);
        m_dir.write("logs/PA980304.LOG.gz", testing::gzipped(log));
        ASSERT_EQ(import(update, kMonthOver), RunOutcome::Imported) << alerts();
        EXPECT_EQ(m_backend->countRows("proxy_access"), 2);

        startOver();
        writeLog("PA980303.LOG", access("03") + "\n");
        writeLog("PA980304.LOG", log + access("04", "drei") + "\n");
        m_dir.write("logs/PA980304.LOG.gz", testing::gzipped(log));
        EXPECT_EQ(import(update, kMonthOver), RunOutcome::Failed);
        EXPECT_NE(alerts().find("PA980304.LOG und "), std::string::npos) << alerts();
        EXPECT_NE(alerts().find("PA980304.LOG.gz"), std::string::npos) << alerts();
        EXPECT_EQ(m_backend->countRows("proxy_access"), 0);
    }
}

}  // namespace
}  // namespace vqrlog
