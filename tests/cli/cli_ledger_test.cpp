// vqrlog-import --list and --remove as processes, on both backends: the months listed, a month
// taken out exactly, and imported again; what a month of many runs says of them, and what a
// quiet run says.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "cli/process.h"
#include "db/query.h"
#include "report/html_page.h"
#include "report/month_report.h"
#include "support/test_backend.h"
#include "support/test_support.h"

namespace vqrlog {
namespace {

using vqrlog::testing::fileBytes;

using testing::BackendKind;
using testing::Finished;

const std::vector<std::string> kAllTables = {"proxy_access",     "proxy_user",   "proxy_connection",
                                             "proxy_error",      "proxy_reject", "proxy_import",
                                             "proxy_import_file"};

// SQLite writes its journal's header, which starts with these bytes, only once the file itself
// is about to change: from then on a writer that is killed leaves the file half changed.
bool journalIsHot(const std::string& db) {
    const std::string header = fileBytes(db + "-journal").substr(0, 8);
    return header == std::string_view("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
}

void appendTo(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::app) << bytes;
}

std::string accessLine(const std::string& date) {
    return "pc1 - meier [" + date + " +0100] \"GET http://x/ HTTP/1.0\" 200 10 Cached\r\n";
}

class CliLedger : public ::testing::TestWithParam<BackendKind> {
  protected:
    void SetUp() override {
        m_backend = testing::makeTestBackend(GetParam(), m_dir);
        if (!m_backend) return;
        m_db = m_backend->createDatabase();
        m_dir.write("april/PA_M_04.LOG", accessLine("02/Apr/1998:10:00:00"));
        m_dir.write("april/PC980402.LOG",
                    "02.04.1998 10:00:00 SOCKS5  -  1080 02.04.1998 09:59:00 02.04.1998 "
                    "10:00:00 c s 1 2 3\r\n");
        // March: rows dated in April and with the zero date-time, a reject, a user log.
        m_dir.write("march/PA_M_03.LOG", accessLine("31/Mar/1998:23:00:00") +
                                             accessLine("01/Apr/1998:00:10:00") +
                                             accessLine("01/mar/1998:10:00:00"));
        m_dir.write("march/PE980301.LOG", "01.03.1998 10:00:00 Fehler\r\nkaputt\r\n");
        m_dir.write("march/PU980302.LOG", "02.03.1998 10:00:00 pc1 1080 meier login\r\n");
    }

    Finished run(std::vector<std::string> args, std::optional<std::string> typed = {}) {
        args.insert(args.begin(), {"--db", m_db});
        testing::RunIn in;
        in.workDir = m_dir.path();
        in.typed = std::move(typed);
        return testing::runImport(args, in);
    }
    Finished import(const std::string& folder, const std::string& month,
                    const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {"--quiet", "--logs", folder, "--month",
                                         month,     "--year", "1998"};
        args.insert(args.end(), more.begin(), more.end());
        return run(args);
    }
    Finished remove(const std::string& month, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"--remove", "--month", month, "--year", "1998"};
        args.insert(args.end(), more.begin(), more.end());
        return run(args);
    }
    // Every row of every table, each table's rows sorted: engines give no order of their own.
    std::map<std::string, std::vector<std::string>> everyRow() {
        std::map<std::string, std::vector<std::string>> rows;
        for (const auto& table : kAllTables) {
            auto& list = rows[table] = m_backend->query("SELECT * FROM " + table);
            std::sort(list.begin(), list.end());
        }
        return rows;
    }
    std::string finishedOf(int month) {
        return m_backend
            ->query("SELECT finished FROM proxy_import WHERE month = " + std::to_string(month))
            .at(0);
    }

    testing::TempDir m_dir;
    std::unique_ptr<testing::TestBackend> m_backend;
    std::string m_db;
};

INSTANTIATE_TEST_SUITE_P(Backends, CliLedger, ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

TEST_P(CliLedger, RemovingAMonthLeavesWhatImportingTheOtherMonthAloneDid) {
    ASSERT_EQ(import("april", "4").exitCode, 0);
    const auto aprilAlone = everyRow();
    ASSERT_EQ(import("march", "3").exitCode, 0);

    const auto removed = remove("3", {"--yes"});

    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(removed.out.substr(0, 26), "Zu entfernen: Monat 03/199");
    EXPECT_NE(removed.out.find("\nZeilen: PA 3, PU 1, PC 0, PE 1\nAbgewiesene Zeilen: 1\n"
                               "Dateien: 3\n"),
              std::string::npos)
        << removed.out;
    EXPECT_TRUE(removed.out.ends_with("Der Monat 03/1998 wurde entfernt.\n")) << removed.out;
    EXPECT_EQ(everyRow(), aprilAlone);

    // And March can be imported again, as it was.
    const auto again = import("march", "3");
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(m_backend->countRows("proxy_access"), 4);
    EXPECT_EQ(m_backend->countRows("proxy_reject"), 1);
}

// A month's rows are found by the date-times its files' rows span, wherever they lie: dated in
// the month, in the next, years off, or the zero date-time (a month name not read). Another
// month's rows of those very date-times stay, as do rows stored before the ledger.
TEST_P(CliLedger, RemovingAMonthTakesItsRowsWhereverDatedAndLeavesOthersOfTheSameDateTimes) {
    const std::string sameDates =
        accessLine("31/Mar/1998:23:00:00") + accessLine("01/Apr/1998:00:10:00") +
        accessLine("15/Jun/1995:08:00:00") + accessLine("01/mar/1998:10:00:00");
    const std::string errors =
        "31.03.1998 23:00:00 Fehler\r\n01.04.1998 00:10:00 Fehler\r\n15.06.1995 08:00:00 "
        "Fehler\r\nkaputt\r\n";
    m_dir.write("march/PA_M_03.LOG", sameDates);
    m_dir.write("march/PE980301.LOG", errors);
    m_dir.write("april/PA_M_04.LOG", sameDates + accessLine("02/Apr/1998:10:00:00"));
    m_dir.write("april/PE980401.LOG", errors + "02.04.1998 10:00:00 Fehler\r\n");
    ASSERT_EQ(import("april", "4").exitCode, 0);
    m_backend->exec(
        "INSERT INTO proxy_access (host, datetime) VALUES ('old', '1998-04-01 00:10:00')");
    m_backend->exec(
        "INSERT INTO proxy_access (host, datetime) VALUES ('old', '1899-12-30 00:00:00')");
    const auto aprilAlone = everyRow();
    ASSERT_EQ(import("march", "3").exitCode, 0);
    ASSERT_EQ(m_backend->countRows("proxy_access"), 11);

    const auto removed = remove("3", {"--yes"});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(everyRow(), aprilAlone);

    // And the other way round: April goes, March's rows of its date-times stay.
    ASSERT_EQ(import("march", "3").exitCode, 0);
    const auto marchId = m_backend->query("SELECT id FROM proxy_import WHERE month = 3").at(0);
    ASSERT_EQ(remove("4", {"--yes"}).exitCode, 0);
    const std::vector<std::pair<std::string, std::vector<std::string>>> left = {
        {"proxy_access", {"0|2", marchId + "|4"}},
        {"proxy_error", {marchId + "|3"}},
        {"proxy_reject", {marchId + "|1"}}};
    for (const auto& [table, rows] : left)
        EXPECT_EQ(m_backend->query("SELECT coalesce(import_id, 0), count(*) FROM " + table +
                                   " GROUP BY 1 ORDER BY 1"),
                  rows)
            << table;
}

// A daily log rotated a moment after midnight carries lines of the next month: rows a run
// stored belong to that run's month, so neither month stands in the other's way.
TEST_P(CliLedger, MonthsWhoseLogsHoldEachOthersDatesImportInAnyOrder) {
    m_dir.write("april/PA980401.LOG", accessLine("31/Mar/1998:23:59:30"));
    // March's logs hold a row dated in April, and April's one dated in March.
    const auto march = import("march", "3");
    ASSERT_EQ(march.exitCode, 0) << march.err;
    const auto april = import("april", "4");
    ASSERT_EQ(april.exitCode, 0) << april.err;

    ASSERT_EQ(remove("3", {"--yes"}).exitCode, 0);
    const auto again = import("march", "3");
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(m_backend->countRows("proxy_access"), 5);

    // A month the ledger holds is still refused, whatever its rows' dates.
    const auto twice = import("april", "4");
    EXPECT_EQ(twice.exitCode, 1);
    EXPECT_NE(twice.err.find("Sie haben bereits Daten"), std::string::npos) << twice.err;
    EXPECT_EQ(m_backend->countRows("proxy_access"), 5);
}

TEST_P(CliLedger, AsksOnATerminalAndRemovesOnlyOnYes) {
    ASSERT_EQ(import("march", "3").exitCode, 0);
    const auto before = everyRow();

    const auto declined =
        run({"--remove", "--month", "3", "--year", "1998"}, std::string("\n"));  // Enter: no
    EXPECT_EQ(declined.exitCode, 1);
    EXPECT_NE(declined.out.find("Wirklich entfernen? (j/N) "), std::string::npos);
    EXPECT_EQ(everyRow(), before);

    const auto withoutTerminal = remove("3");
    EXPECT_EQ(withoutTerminal.exitCode, 2);
    EXPECT_NE(withoutTerminal.err.find("--yes"), std::string::npos) << withoutTerminal.err;
    EXPECT_EQ(everyRow(), before);

    const auto confirmed = run({"--remove", "--month", "3", "--year", "1998"}, std::string("j\n"));
    EXPECT_EQ(confirmed.exitCode, 0) << confirmed.err;
    EXPECT_EQ(m_backend->countRows("proxy_access"), 0);
    EXPECT_EQ(m_backend->countRows("proxy_import"), 0);
}

TEST_P(CliLedger, ListsEveryMonthHeldOldestFirstTheEarlierVersionsMarked) {
    ASSERT_EQ(import("april", "4").exitCode, 0);
    ASSERT_EQ(import("march", "3").exitCode, 0);
    // February, imported by a version before the ledger: its rows carry no run.
    m_backend->exec(
        "INSERT INTO proxy_access (host, datetime) VALUES ('old', '1998-02-10 "
        "10:00:00'), ('old', '1998-02-11 10:00:00')");
    const std::string user = m_backend->query("SELECT login FROM proxy_import").at(0);

    const auto csv = run({"--list", "--csv"});
    EXPECT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.out,
              "month,year,pa_rows,pu_rows,pc_rows,pe_rows,rejected,files,finished,login,"
              "in_ledger,runs\n"
              "2,1998,2,0,0,0,,,,,0,\n"
              "3,1998,3,1,0,1,1,3," +
                  finishedOf(3) + "," + user +
                  ",1,1\n"
                  "4,1998,1,0,1,0,0,2," +
                  finishedOf(4) + "," + user + ",1,1\n");

    const auto text = run({"--list"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    const std::vector<std::string> expected = {
        "Monat    PA  PU  PC  PE  Abgewiesen  Dateien  Läufe  Importiert",
        "02/1998   2   -   -   -           -        -      -  frühere Version, ohne "
        "Importprotokoll",
        "03/1998   3   1   0   1           1        3      1  " + finishedOf(3),
        "04/1998   1   0   1   0           0        2      1  " + finishedOf(4)};
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.out.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(text.out.substr(start, end - start));
    ASSERT_EQ(lines.size(), expected.size()) << text.out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(0, expected[i].size()), expected[i]) << text.out;
}

TEST_P(CliLedger, UpdatesOfTheRunningMonthAreListedAsOneMonthAndRemovedWithIt) {
    const auto update = [&](const std::string& now, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"--db", m_db, "--update", "--current-month"};
        args.insert(args.end(), more.begin(), more.end());
        testing::RunIn in;
        in.workDir = m_dir.path();
        in.fakeTime = now;
        return testing::runImport(args, in);
    };
    // The logs' folder from a settings file named on the command line.
    m_dir.write("etc/import.ini", "[VQRLOG]\nLogpath=" + (m_dir / "march").string() + "\n");
    const std::vector<std::string> config = {"--config", (m_dir / "etc/import.ini").string()};
    const auto first = update("1998-03-20 12:00:00", config);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const auto nothing = update("1998-03-20 13:00:00", config);
    EXPECT_EQ(nothing.exitCode, 0) << nothing.err;
    EXPECT_NE(nothing.out.find("Seit dem letzten Import ist nichts Neues dazugekommen."),
              std::string::npos)
        << nothing.out;
    m_dir.write("march/PA980303.LOG", accessLine("03/Mar/1998:10:00:00"));
    ASSERT_EQ(update("1998-03-20 14:00:00", config).exitCode, 0);
    // Once the month is over, the running month is the next one: nothing of March is read.
    const auto april = update("1998-04-01 01:00:00", config);
    EXPECT_EQ(april.exitCode, 0) << april.err;
    EXPECT_EQ(april.err, "Warnung: Es wurde keine Logdatei für 04/1998 gefunden.\n");

    const auto csv = run({"--list", "--csv"});
    EXPECT_NE(csv.out.find("\n3,1998,4,1,0,1,1,4,"), std::string::npos) << csv.out;
    EXPECT_TRUE(csv.out.ends_with(",1,2\n")) << csv.out;  // two runs: one found nothing new

    const auto missing = update("1998-03-20 15:00:00", {"--config", "/nonexistent/vqrlog.ini"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("Einstellungsdatei"), std::string::npos) << missing.err;

    EXPECT_EQ(remove("3", {"--yes"}).exitCode, 0);
    for (const auto& table : kAllTables) EXPECT_EQ(m_backend->countRows(table), 0) << table;
}

// A month kept up to date is many runs, and its page tells of all of them what --list tells.
TEST_P(CliLedger, TheMonthPageSaysOfAMonthOfManyRunsWhatListSays) {
    ASSERT_EQ(import("march", "3").exitCode, 0);
    // Lines added to a log read before, a reject among them, and new daily logs.
    appendTo(m_dir / "march/PA_M_03.LOG", accessLine("20/Mar/1998:12:00:00") + "pc1 - kaputt\r\n");
    m_dir.write("march/PC980320.LOG",
                "20.03.1998 12:00:00 SOCKS5  -  1080 20.03.1998 11:59:00 20.03.1998 "
                "12:00:00 c s 1 2 3\r\n");
    ASSERT_EQ(import("march", "3", {"--update"}).exitCode, 0);
    appendTo(m_dir / "march/PA_M_03.LOG", accessLine("21/Mar/1998:12:00:00"));
    appendTo(m_dir / "march/PE980301.LOG", "auch kaputt\r\n");
    m_dir.write("march/PU980321.LOG", "21.03.1998 10:00:00 pc1 1080 meier login\r\n");
    ASSERT_EQ(import("march", "3", {"--update"}).exitCode, 0);

    const auto csv = run({"--list", "--csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    const std::regex monthLine(
        "\n3,1998,(\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d{4})-(\\d\\d)-(\\d\\d) "
        "([^,]+),([^,]+),1,"
        "(\\d+)\n");
    std::smatch listed;
    ASSERT_TRUE(std::regex_search(csv.out, listed, monthLine)) << csv.out;
    // What the database holds, summed over the runs; each file counted once.
    const auto count = [&](const std::string& table) {
        return m_backend->query("SELECT count(*) FROM " + table).at(0);
    };
    EXPECT_EQ(listed[1], count("proxy_access"));
    EXPECT_EQ(listed[2], count("proxy_user"));
    EXPECT_EQ(listed[3], count("proxy_connection"));
    EXPECT_EQ(listed[4], count("proxy_error"));
    EXPECT_EQ(listed[5], count("proxy_reject"));
    EXPECT_EQ(listed[5], "3");
    EXPECT_EQ(listed[6], "5");
    EXPECT_EQ(listed[12], "3");

    auto database = db::openQueryDatabase(m_db);
    ASSERT_TRUE(database) << database.error();
    const std::string page = report::renderPage(report::collectMonth(**database, 3, 1998));
    const std::string said = fmt::format(
        "Importiert in <b>{}</b> Läufen von [^<]* bis {}.{}.{} {}, zuletzt durch <b>{}</b> mit "
        "[^:<]*: PA {}, PU {}, PC {}, PE {} Zeilen, {} abgewiesen.</p><p id=\"files-read\">"
        "Gelesene Dateien: <b>{}</b>",
        listed[12].str(), listed[9].str(), listed[8].str(), listed[7].str(), listed[10].str(),
        listed[11].str(), listed[1].str(), listed[2].str(), listed[3].str(), listed[4].str(),
        listed[5].str(), listed[6].str());
    EXPECT_TRUE(std::regex_search(page, std::regex(said))) << said << "\n" << page;
    // The list of files: each once, the log read by all three runs with all its rows.
    const auto table = page.find("<table id=\"files\"");
    ASSERT_NE(table, std::string::npos);
    const std::string files = page.substr(table, page.find("</table>", table) - table);
    std::size_t listedFiles = 0;
    for (auto at = files.find("<tr><td"); at != std::string::npos;
         at = files.find("<tr><td", at + 1))
        ++listedFiles;
    EXPECT_EQ(std::to_string(listedFiles), listed[6].str());
    EXPECT_TRUE(std::regex_search(
        page, std::regex("PA_M_03.LOG</td><td>PA</td><td class=\"n\">[^<]*</td><td>[^<]*</td>"
                         "<td class=\"n\">5</td><td class=\"n\">1</td>")))
        << page;
}

// A scheduled job runs quietly, and cron mails what it prints: nothing unless something is
// amiss, and that on standard error.
TEST_P(CliLedger, QuietRunsSayNothingButWarnings) {
    const auto quietly = [&](const std::string& month, std::vector<std::string> more = {}) {
        more.push_back("--update");
        return import("march", month, more);  // import() is quiet
    };
    const auto imported = quietly("3");
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.out, "");
    // The access log's third line has a month name the import does not know.
    EXPECT_TRUE(imported.err.starts_with("Warnung: ")) << imported.err;
    EXPECT_EQ(imported.err.find("Der Import wurde beendet!"), std::string::npos) << imported.err;

    const auto nothingNew = quietly("3");
    EXPECT_EQ(nothingNew.exitCode, 0);
    EXPECT_EQ(nothingNew.out + nothingNew.err, "");

    std::filesystem::remove(m_dir / "march/PU980302.LOG");
    const auto fileGone = quietly("3");
    EXPECT_EQ(fileGone.exitCode, 0);
    EXPECT_EQ(fileGone.out, "");
    EXPECT_EQ(fileGone.err,
              "Warnung: Nicht mehr im Logordner: " + (m_dir / "march/PU980302.LOG").string() +
                  " (was daraus importiert wurde, bleibt gespeichert).\n");

    // A folder that holds no log of the month: its first hour, or a wrong folder.
    const auto noLog = quietly("5");
    EXPECT_EQ(noLog.exitCode, 0);
    EXPECT_EQ(noLog.out, "");
    EXPECT_EQ(noLog.err, "Warnung: Es wurde keine Logdatei für 05/1998 gefunden.\n");
    // Not quiet, the warning still goes to standard error only.
    const auto told = run({"--logs", "march", "--month", "6", "--year", "1998"});
    EXPECT_EQ(told.exitCode, 0);
    EXPECT_TRUE(told.out.starts_with("Der Import wurde beendet!\nGelesene Dateien: 0\n"))
        << told.out;
    EXPECT_EQ(told.err, "Warnung: Es wurde keine Logdatei für 06/1998 gefunden.\n");
}

TEST_P(CliLedger, ARefusedUpdateSaysHowToImportTheMonthAgainWithTheSameSettingsFile) {
    const std::string config = (m_dir / "etc/import.ini").string();
    m_dir.write("etc/import.ini",
                "[VQRLOG]\nAccessDB=" + m_db + "\nLogpath=" + (m_dir / "march").string() + "\n");
    const auto vqrlogImport = [&](const std::string& first, const std::vector<std::string>& more) {
        std::vector<std::string> args = {first,  "--month",  "3",   "--year",
                                         "1998", "--config", config};
        args.insert(args.end(), more.begin(), more.end());
        testing::RunIn in;
        in.workDir = m_dir.path();
        return testing::runImport(args, in);
    };
    ASSERT_EQ(vqrlogImport("--update", {}).exitCode, 0);
    m_dir.write("march/PA_M_03.LOG", accessLine("20/Mar/1998:10:00:00"));  // rotated

    const auto refused = vqrlogImport("--update", {});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("vqrlog-import --remove --month 3 --year 1998 --config " + config +
                               ", danach vqrlog-import --month 3 --year 1998 --config " + config +
                               "\nAchtung: Zeilen, die aus PA_M_03.LOG schon wegrotiert wurden"),
              std::string::npos)
        << refused.err;
    // Followed as given, it takes the month out and imports the folder as it is now.
    EXPECT_EQ(vqrlogImport("--remove", {"--yes"}).exitCode, 0);
    EXPECT_EQ(vqrlogImport("--quiet", {}).exitCode, 0);
    EXPECT_EQ(m_backend->query("SELECT host, datetime FROM proxy_access"),
              (std::vector<std::string>{"pc1|1998-03-20 10:00:00"}));
}

TEST_P(CliLedger, RefusesToRemoveAMonthItCannotTakeOutExactly) {
    m_backend->exec(
        "INSERT INTO proxy_access (host, datetime) VALUES ('old', '1998-02-10 "
        "10:00:00')");

    const auto absent = remove("5", {"--yes"});
    EXPECT_EQ(absent.exitCode, 1);
    EXPECT_EQ(absent.err,
              "ERROR: Der Monat 05/1998 steht nicht im Importprotokoll der Datenbank.\n");

    const auto earlier = remove("2", {"--yes"});
    EXPECT_EQ(earlier.exitCode, 1);
    EXPECT_TRUE(
        earlier.err.starts_with("ERROR: Der Monat 02/1998 wurde von einer früheren "
                                "Version importiert"))
        << earlier.err;
    EXPECT_EQ(m_backend->countRows("proxy_access"), 1);
}

// January stored by a version before the ledger, February by two runs of an update, March
// with a row dated in April, one of the zero date-time and a reject, then April: everything
// February's and March's runs stored goes, exactly, and January stays and is named.
TEST_P(CliLedger, RemoveBeforeTakesOutTheRunsOfEveryEarlierMonthAndNamesWhatStays) {
    ASSERT_EQ(import("april", "4").exitCode, 0);
    m_backend->exec(
        "INSERT INTO proxy_access (host, datetime) VALUES ('old', '1998-01-10 10:00:00'), "
        "('old', '1998-01-11 10:00:00')");
    const auto aprilAlone = everyRow();
    m_dir.write("february/PA_M_02.LOG", accessLine("10/Feb/1998:10:00:00"));
    ASSERT_EQ(import("february", "2", {"--update"}).exitCode, 0);
    appendTo(m_dir / "february/PA_M_02.LOG", accessLine("11/Feb/1998:10:00:00"));
    ASSERT_EQ(import("february", "2", {"--update"}).exitCode, 0);
    ASSERT_EQ(import("march", "3").exitCode, 0);
    ASSERT_EQ(m_backend->query("SELECT count(*) FROM proxy_import"), std::vector<std::string>{"4"});

    const auto removed = run({"--remove-before", "04/1998", "--yes"});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(removed.err, "");
    // Each month as --remove shows it, then what stays.
    const auto february = removed.out.find("Zu entfernen: Monat 02/1998, zuletzt importiert am ");
    const auto march = removed.out.find("Zu entfernen: Monat 03/1998, importiert am ");
    const auto january = removed.out.find(
        "Bleibt: Monat 01/1998 (Zugriffszeilen: 2), von einer früheren Version ohne "
        "Importprotokoll gespeichert; seine Zeilen lassen sich nicht genau entfernen, nur von "
        "Hand.\n");
    EXPECT_EQ(february, 0u) << removed.out;
    EXPECT_NE(march, std::string::npos) << removed.out;
    EXPECT_NE(january, std::string::npos) << removed.out;
    EXPECT_LT(february, march);
    EXPECT_LT(march, january);
    EXPECT_NE(removed.out.find("\nZeilen: PA 2, PU 0, PC 0, PE 0\nAbgewiesene Zeilen: 0\n"
                               "Dateien: 1\nLäufe: 2\n"),
              std::string::npos)
        << removed.out;
    EXPECT_TRUE(removed.out.ends_with("Die Monate 02/1998, 03/1998 wurden entfernt.\n"))
        << removed.out;
    EXPECT_EQ(everyRow(), aprilAlone);
}

TEST_P(CliLedger, RemoveBeforeRefusesWhatIsNoMonthBeforeTheRunningOneAndAsksAsRemoveDoes) {
    ASSERT_EQ(import("march", "3").exitCode, 0);
    const auto before = everyRow();
    // Run in May 1998.
    const auto removeBefore = [&](const std::string& month, std::vector<std::string> more = {},
                                  std::optional<std::string> typed = {}) {
        std::vector<std::string> args = {"--db", m_db, "--remove-before", month};
        args.insert(args.end(), more.begin(), more.end());
        testing::RunIn in;
        in.workDir = m_dir.path();
        in.fakeTime = "1998-05-15 12:00:00";
        in.typed = std::move(typed);
        return testing::runImport(args, in);
    };
    const std::string notAMonth =
        "ERROR: --remove-before erwartet einen Monat als MM/YYYY, etwa 03/2004, nicht ";
    const std::vector<std::pair<std::string, std::string>> refusals = {
        {"3-1998", notAMonth + "\"3-1998\".\n"},
        {"03/98", notAMonth + "\"03/98\".\n"},
        {"003/1998", notAMonth + "\"003/1998\".\n"},
        {"13/1998", "ERROR: Der Monat ist ungültig!\n"},
        {"12/1997", "ERROR: Das Jahr ist ungültig!\nErlaubt sind die Jahre 1998 bis 2005.\n"},
        {"06/1998",
         "ERROR: Der Monat 06/1998 hat noch nicht begonnen; --remove-before nimmt höchstens den "
         "laufenden Monat 05/1998.\n"}};
    for (const auto& [month, says] : refusals) {
        const auto refused = removeBefore(month, {"--yes"});
        EXPECT_EQ(refused.exitCode, 1) << month;
        EXPECT_EQ(refused.err, says) << month;
    }
    EXPECT_EQ(everyRow(), before);

    // Nothing before it is no failure: a monthly job finds nothing most months.
    const auto nothing = removeBefore("03/1998", {"--yes"});
    EXPECT_EQ(nothing.exitCode, 0) << nothing.err;
    EXPECT_EQ(nothing.out,
              "Vor 03/1998 steht kein Monat im Importprotokoll; es wurde nichts "
              "entfernt.\n");

    const auto declined = removeBefore("05/1998", {}, std::string("n\n"));
    EXPECT_EQ(declined.exitCode, 1);
    EXPECT_TRUE(declined.out.ends_with("Wirklich entfernen? (j/N) Es wurde nichts entfernt.\n"))
        << declined.out;
    const auto withoutTerminal = removeBefore("05/1998");
    EXPECT_EQ(withoutTerminal.exitCode, 2);
    EXPECT_EQ(withoutTerminal.err, "ERROR: Ohne Terminal entfernt vqrlog-import nur mit --yes.\n");
    EXPECT_EQ(everyRow(), before);

    const auto confirmed = removeBefore("05/1998", {}, std::string("j\n"));
    EXPECT_EQ(confirmed.exitCode, 0) << confirmed.err;
    for (const auto& table : kAllTables) EXPECT_EQ(m_backend->countRows(table), 0) << table;

    // A database made before the ledger holds only months that stay.
    m_backend->exec("DROP TABLE proxy_import_file");
    m_backend->exec("DROP TABLE proxy_import");
    m_backend->exec(
        "INSERT INTO proxy_access (host, datetime) VALUES ('old', '1998-02-10 10:00:00')");
    const auto earlier = removeBefore("05/1998", {"--yes"});
    EXPECT_EQ(earlier.exitCode, 0) << earlier.err;
    EXPECT_EQ(earlier.out,
              "Bleibt: Monat 02/1998 (Zugriffszeilen: 1), von einer früheren Version ohne "
              "Importprotokoll gespeichert; seine Zeilen lassen sich nicht genau entfernen, nur "
              "von Hand.\nVor 05/1998 steht kein Monat im Importprotokoll; es wurde nichts "
              "entfernt.\n");
}

// The retention as the monthly unit applies it: nothing unless KeepMonths is set, a value it
// can't read refused, and a month let go once it has been over for KeepMonths whole months.
TEST_P(CliLedger, ApplyRetentionLetsGoOfTheMonthsKeepMonthsNoLongerKeeps) {
    ASSERT_EQ(import("march", "3").exitCode, 0);
    ASSERT_EQ(import("april", "4").exitCode, 0);
    const std::string settings = (m_dir / "etc/vqrlog.ini").string();
    const auto retention = [&](const std::string& keepMonths, const std::string& now) {
        m_dir.write("etc/vqrlog.ini", "[VQRLOG]\nAccessDB=" + m_db + "\n" + keepMonths + "\n");
        testing::RunIn in;
        in.workDir = m_dir.path();
        in.fakeTime = now;
        return testing::runImport({"--apply-retention", "--yes", "--config", settings}, in);
    };
    const auto before = everyRow();
    const auto off = retention("", "1999-12-01 04:30:00");
    EXPECT_EQ(off.exitCode, 0) << off.err;
    EXPECT_EQ(off.out, "In der Einstellungsdatei " + settings +
                           " ist keine Aufbewahrung eingestellt (KeepMonths): alle Monate "
                           "bleiben, es wird nichts entfernt.\n");
    const auto unreadable = retention("KeepMonths=ein Jahr", "1999-12-01 04:30:00");
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_TRUE(unreadable.err.starts_with("ERROR: In der Einstellungsdatei " + settings +
                                           ": KeepMonths=ein Jahr ist keine ganze Zahl von 1 "
                                           "bis 1200."))
        << unreadable.err;
    EXPECT_EQ(everyRow(), before);

    // On the last of April nothing has been over for a whole month; on the first of May March
    // has (April), April not yet.
    const auto april = retention("KeepMonths=1", "1998-04-30 23:00:00");
    EXPECT_EQ(april.exitCode, 0) << april.err;
    EXPECT_EQ(april.out, "KeepMonths=1 in " + settings +
                             ": entfernt wird, was vor 03/1998 liegt.\nVor 03/1998 steht kein "
                             "Monat im Importprotokoll; es wurde nichts entfernt.\n");
    const auto may = retention("KeepMonths=1", "1998-05-01 04:30:00");
    EXPECT_EQ(may.exitCode, 0) << may.err;
    EXPECT_TRUE(may.out.starts_with("KeepMonths=1 in " + settings +
                                    ": entfernt wird, was vor 04/1998 liegt.\nZu entfernen: "
                                    "Monat 03/1998, importiert am "))
        << may.out;
    EXPECT_TRUE(may.out.ends_with("\nDer Monat 03/1998 wurde entfernt.\n")) << may.out;
    // What is left is April's run and its rows, the one of March dated in April gone with
    // March.
    EXPECT_EQ(m_backend->query("SELECT month FROM proxy_import"), std::vector<std::string>{"4"});
    for (const auto& table :
         {"proxy_access", "proxy_user", "proxy_connection", "proxy_error", "proxy_reject"})
        EXPECT_EQ(m_backend->query(std::string("SELECT count(*) FROM ") + table +
                                   " WHERE import_id IS NULL OR import_id NOT IN "
                                   "(SELECT id FROM proxy_import)"),
                  std::vector<std::string>{"0"})
            << table;
    EXPECT_EQ(m_backend->countRows("proxy_access"), 1);
}

// A removal waits for a database another program holds as an import does with --wait: said
// on standard error, and given up after the time given, with nothing removed. Held as an
// import holds it: a SQLite file locked, a server's table locked against writers (the listing
// before the question reads without the import's lock, which alone is waited for there).
TEST_P(CliLedger, RemovalsWaitForAHeldDatabaseAsLongAsWaitSays) {
    ASSERT_EQ(import("march", "3").exitCode, 0);
    m_dir.write("vqrlog.ini", "[VQRLOG]\nKeepMonths=1\n");
    const auto before = everyRow();
    const std::string waiting =
        "Warte auf die Datenbank: ein anderes Programm schreibt gerade darin ...\n";
    const bool sqlite = GetParam() == BackendKind::SQLite;
    if (sqlite) {
        m_backend->holdDatabase();
    } else {
        m_backend->exec("BEGIN");
        m_backend->exec("LOCK TABLE proxy_access IN SHARE MODE");
    }
    for (const std::vector<std::string>& removal :
         {std::vector<std::string>{"--remove", "--month", "3", "--year", "1998"},
          std::vector<std::string>{"--remove-before", "04/1998"},
          std::vector<std::string>{"--apply-retention"}}) {
        auto args = removal;
        args.insert(args.end(), {"--yes", "--wait", "0"});
        const auto refused = run(args);
        EXPECT_EQ(refused.exitCode, 1) << removal[0];
        EXPECT_EQ(refused.err, waiting +
                                   "ERROR: Die Datenbank ist von einem anderen Programm belegt; "
                                   "es wurde nichts entfernt.\n")
            << removal[0];
    }
    const auto started = std::chrono::steady_clock::now();
    const auto gaveUp = run({"--remove-before", "04/1998", "--yes", "--wait", "1"});
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(gaveUp.exitCode, 1);
    EXPECT_EQ(gaveUp.err, waiting +
                              "ERROR: Die Datenbank war länger als 1 s von einem anderen "
                              "Programm belegt; es wurde nichts entfernt.\n");
    if (sqlite)
        m_backend->releaseDatabase();
    else
        m_backend->exec("COMMIT");
    EXPECT_EQ(everyRow(), before);

    const auto removed = run({"--remove-before", "04/1998", "--yes", "--wait", "5"});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(removed.err, "");
    EXPECT_EQ(m_backend->countRows("proxy_import"), 0);
}

// Killed in the middle of an import (a crash, a power cut), the import leaves the database as it
// found it: the page of a month stored before reads as before, and the month goes in anew. A
// SQLite file is put right by the first program that may write it; one that may not says so.
TEST_P(CliLedger, AKilledImportLeavesTheDatabaseAsItFoundIt) {
    ASSERT_EQ(import("april", "4").exitCode, 0);
    const auto aprilPage = [&](std::optional<std::pair<uid_t, gid_t>> asUser = {}) {
        testing::RunIn in;
        in.program = VQRLOG_REPORT_EXE;
        in.workDir = m_dir.path();
        in.asUser = asUser;
        const auto page = m_dir / "april.html";
        std::filesystem::remove(page);
        auto finished = testing::runImport(
            {"--db", m_db, "--month", "4", "--year", "1998", "--out", page.string()}, in);
        if (finished.exitCode == 0) finished.out = fileBytes(page);
        return finished;
    };
    const auto before = aprilPage();
    ASSERT_EQ(before.exitCode, 0) << before.err;
    const std::string fileBefore = GetParam() == BackendKind::SQLite ? fileBytes(m_db) : "";

    // A March large enough that SQLite writes into the file long before its commit.
    std::string lines;
    for (int i = 0; i < 300000; ++i) lines += accessLine("15/Mar/1998:10:00:00");
    m_dir.write("big/PA_M_03.LOG", lines);
    testing::RunIn in;
    in.workDir = m_dir.path();
    std::string location = m_db;
    if (GetParam() == BackendKind::SQLite) {
        in.killWhen = [&] { return journalIsHot(m_db); };
    } else {
        // Named, so that its own connection is told from those of tests running beside it.
        const std::string name = "k" + m_backend->query("SELECT current_schema()").at(0);
        location += "&application_name=" + name;
        in.killWhen = [&, name] {
            return m_backend
                       ->query(
                           "SELECT count(*) FROM pg_stat_activity WHERE query LIKE "
                           "'COPY%' AND application_name = '" +
                           name + "'")
                       .at(0) != "0";
        };
    }
    const auto killed =
        testing::runImport({"--quiet", "--db", location, "--logs", (m_dir / "big").string(),
                            "--month", "3", "--year", "1998"},
                           in);
    ASSERT_EQ(killed.exitCode, -1) << "the import ended before it was killed: " << killed.err;

    if (GetParam() == BackendKind::SQLite) {
        ASSERT_TRUE(journalIsHot(m_db));
        // A user who may not write the file: told what happened and how to put it right.
        const bool root = ::geteuid() == 0;
        if (!root) {
            std::filesystem::permissions(m_db, std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::remove);
            std::filesystem::permissions(m_dir.path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::remove);
        }
        const auto readOnly =
            aprilPage(root ? std::optional(std::pair<uid_t, gid_t>(65534, 65534)) : std::nullopt);
        if (!root) {
            std::filesystem::permissions(m_dir.path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add);
            std::filesystem::permissions(m_db, std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add);
        }
        EXPECT_EQ(readOnly.exitCode, 1);
        EXPECT_NE(readOnly.err.find("Ein Programm wurde beim Schreiben in die Datenbank "
                                    "abgebrochen und hat ihr Journal " +
                                    m_db + "-journal hinterlassen"),
                  std::string::npos)
            << readOnly.err;
        EXPECT_NE(readOnly.err.find("vqrlog-import --list --db " + m_db), std::string::npos)
            << readOnly.err;
        EXPECT_TRUE(journalIsHot(m_db));
    }

    const auto after = aprilPage();
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(after.out, before.out);
    if (GetParam() == BackendKind::SQLite) {
        EXPECT_FALSE(std::filesystem::exists(m_db + "-journal"));
        EXPECT_TRUE(fileBytes(m_db) == fileBefore);  // not EXPECT_EQ: it would print both files
    }
    const auto again = import("march", "3");
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(m_backend->countRows("proxy_access"), 4);
}

// Each command run by a role that has just the rights the README lists for it; and a command
// the role has no right to is refused with the server's words, never the statement it ran.
TEST_P(CliLedger, EachCommandNeedsNoMoreThanTheRightsTheReadmeLists) {
    if (GetParam() == BackendKind::SQLite) {
        // A file knows no roles: a user who may read it, but not write it or its folder,
        // may list it.
        ASSERT_EQ(import("march", "3").exitCode, 0);
        const bool root = ::geteuid() == 0;
        const auto writable = [&](bool yes) {
            const auto how =
                yes ? std::filesystem::perm_options::add : std::filesystem::perm_options::remove;
            std::filesystem::permissions(m_db, std::filesystem::perms::owner_write, how);
            std::filesystem::permissions(m_dir.path(), std::filesystem::perms::owner_write, how);
        };
        testing::RunIn in;
        in.workDir = m_dir.path();
        if (root)
            in.asUser = std::pair<uid_t, gid_t>(65534, 65534);
        else
            writable(false);
        const auto listed = testing::runImport({"--list", "--csv", "--db", m_db}, in);
        if (!root) writable(true);
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        EXPECT_NE(listed.out.find("\n3,1998,"), std::string::npos) << listed.out;
        return;
    }
    const std::string schema = m_backend->query("SELECT current_schema()").at(0);
    const std::string fresh = schema + "_new";  // for --create-db
    struct Role {
        std::string name;
        std::string grants;  // on the tables of the test's schema
    };
    const std::string all =
        "proxy_access, proxy_user, proxy_connection, proxy_error, proxy_reject, proxy_import, "
        "proxy_import_file";
    const std::vector<Role> roles = {
        {"c" + schema, ""},
        {"i" + schema, "GRANT SELECT, INSERT ON " + all},
        {"l" + schema, "GRANT SELECT ON proxy_access, proxy_import, proxy_import_file"},
        {"r" + schema, "GRANT SELECT, DELETE ON " + all},
        {"p" + schema, "GRANT SELECT ON " + all}};
    // Roles are the server's, not the schema's: dropped when the test ends, however it ends.
    struct Cleanup {
        testing::TestBackend& backend;
        const std::vector<Role>& roles;
        std::string fresh;
        ~Cleanup() {
            try {
                backend.exec("DROP SCHEMA IF EXISTS " + fresh + " CASCADE");
                for (const auto& role : roles) {
                    backend.exec("DROP OWNED BY " + role.name);
                    backend.exec("DROP ROLE " + role.name);
                }
            } catch (const std::exception&) {  // a role never made
            }
        }
    } cleanup{*m_backend, roles, fresh};
    m_backend->exec("CREATE SCHEMA " + fresh);
    for (const auto& role : roles) {
        m_backend->exec("CREATE ROLE " + role.name + " LOGIN");
        m_backend->exec("GRANT USAGE ON SCHEMA " + schema + ", " + fresh + " TO " + role.name);
        if (!role.grants.empty()) m_backend->exec(role.grants + " TO " + role.name);
    }
    m_backend->exec("GRANT CREATE ON SCHEMA " + fresh + " TO " + roles[0].name);
    const auto as = [&](const Role& role, std::vector<std::string> args) {
        for (auto& arg : args)
            if (arg == "@db") arg = m_db + "&user=" + role.name;
        testing::RunIn in;
        in.workDir = m_dir.path();
        if (args[0] == "report") {
            in.program = VQRLOG_REPORT_EXE;
            args.erase(args.begin());
        }
        return testing::runImport(args, in);
    };
    std::string elsewhere = m_db + "&user=" + roles[0].name;
    elsewhere.replace(elsewhere.find(schema), schema.size(), fresh);

    testing::RunIn here;
    here.workDir = m_dir.path();
    const auto created = testing::runImport({"--create-db", elsewhere}, here);
    EXPECT_EQ(created.exitCode, 0) << created.err;
    const auto imported =
        as(roles[1], {"--quiet", "--db", "@db", "--logs", (m_dir / "march").string(), "--month",
                      "3", "--year", "1998"});
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    const auto listed = as(roles[2], {"--list", "--csv", "--db", "@db"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("\n3,1998,3,"), std::string::npos) << listed.out;
    const auto reported = as(roles[4], {"report", "--db", "@db", "--month", "3", "--year", "1998",
                                        "--out", (m_dir / "march.html").string()});
    EXPECT_EQ(reported.exitCode, 0) << reported.err;
    // Listing is not removing.
    const auto refused =
        as(roles[2], {"--remove", "--yes", "--month", "3", "--year", "1998", "--db", "@db"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("ERROR: Die Datenbank meldet einen Fehler: Datenbankserver: "),
              std::string::npos)
        << refused.err;
    for (const char* ours : {"SELECT", "DELETE", "LOCK", "ERROR:  "})
        EXPECT_EQ(refused.err.find(ours), std::string::npos) << refused.err;

    const auto removed =
        as(roles[3], {"--remove", "--yes", "--month", "3", "--year", "1998", "--db", "@db"});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(m_backend->countRows("proxy_access"), 0);
}

}  // namespace
}  // namespace vqrlog
