// The month and year pages find each kind's rows through its date-time index, on both backends:
// every statement they run on one of the four tables is planned as a search of the index (and,
// on SQLite, of the rowid range it gives), never as a read of the whole table, which would cost
// a month's page more with every month the database holds.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "db/query.h"
#include "db/tables.h"
#include "report/month_report.h"
#include "report/report_fixture.h"
#include "report/year_report.h"

namespace vqrlog {
namespace {

using testing::BackendKind;

// A database that keeps every statement it runs, with its parameters.
class RecordingDatabase final : public db::QueryDatabase {
  public:
    struct Statement {
        std::string sql;
        std::vector<std::string> params;
    };

    explicit RecordingDatabase(db::QueryDatabase& inner) : m_inner(inner) {}

    db::Engine engine() const override { return m_inner.engine(); }
    bool hasTable(std::string_view name) override { return m_inner.hasTable(name); }
    std::unique_ptr<db::QueryDatabase> alongside() override { return nullptr; }
    void forEachRow(const std::string& sql, const std::vector<std::string>& params,
                    const std::function<void(const db::Row&)>& onRow) override {
        statements.push_back({sql, params});
        m_inner.forEachRow(sql, params, onRow);
    }

    std::vector<Statement> statements;

  private:
    db::QueryDatabase& m_inner;
};

// The statement with its parameters written in as literals, which both engines plan as they
// plan the bound values (text that the column's type reads).
std::string withValues(const RecordingDatabase::Statement& statement) {
    const std::string& sql = statement.sql;
    std::string written;
    for (std::size_t at = 0; at < sql.size();) {
        std::size_t digits = at + 1;
        while (digits < sql.size() && sql[digits] >= '0' && sql[digits] <= '9') ++digits;
        if (sql[at] != '$' || digits == at + 1) {
            written.push_back(sql[at++]);
            continue;
        }
        const auto& value =
            statement.params.at(std::stoul(sql.substr(at + 1, digits - at - 1)) - 1);
        written.push_back('\'');
        for (const char c : value) {
            if (c == '\'') written.push_back('\'');
            written.push_back(c);
        }
        written.push_back('\'');
        at = digits;
    }
    return written;
}

class MonthPagePlans : public ::testing::TestWithParam<BackendKind> {};

INSTANTIATE_TEST_SUITE_P(Backends, MonthPagePlans, ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

TEST_P(MonthPagePlans, ReadEachKindThroughItsDateTimeIndex) {
    testing::TempDir dir;
    auto backend = testing::makeTestBackend(GetParam(), dir);
    if (!backend) return;
    const auto location = backend->createDatabase();
    for (const int month : {2, 3, 4})
        testing::importGeneratedMonth(dir, location, month, 2004, 2000);

    auto opened = db::openQueryDatabase(location);
    ASSERT_TRUE(opened) << opened.error();
    RecordingDatabase recording(**opened);
    report::collectMonth(recording, 3, 2004);
    report::collectYear(recording, 2004);

    const bool sqlite = GetParam() == BackendKind::SQLite;
    // A table of a few thousand rows is read whole at less cost than through an index, so the
    // server is told to take a plain read only where nothing else serves.
    if (!sqlite) backend->exec("SET enable_seqscan = off");
    std::map<std::string, int> reads;
    for (const auto& statement : recording.statements) {
        for (const auto kind : {LogKind::PA, LogKind::PU, LogKind::PC, LogKind::PE}) {
            const std::string table(db::tableOf(kind).name);
            if (statement.sql.find("FROM \"" + table + "\"") == std::string::npos) continue;
            ++reads[table];
            const auto plan = backend->query((sqlite ? "EXPLAIN QUERY PLAN " : "EXPLAIN ") +
                                             withValues(statement));
            std::string planText;
            for (const auto& line : plan) planText += line + "\n";
            const std::string wholeRead = sqlite ? "|SCAN " + table : "Seq Scan on " + table;
            EXPECT_EQ(planText.find(wholeRead), std::string::npos) << statement.sql << "\n"
                                                                   << planText;
        }
    }
    for (const auto kind : {LogKind::PA, LogKind::PU, LogKind::PC, LogKind::PE})
        EXPECT_GT(reads[std::string(db::tableOf(kind).name)], 0) << db::tableOf(kind).name;
}

}  // namespace
}  // namespace vqrlog
