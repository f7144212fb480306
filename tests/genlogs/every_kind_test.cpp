// Walks the table of log kinds: each kind has every piece the rest of the system reaches it
// by (code, caption, table, ledger count, importer, line maker, file names, the report's
// ledger line), and a month generated for it lands in its own table on both backends.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "base/log_file_names.h"
#include "base/log_kind.h"
#include "db/schema.h"
#include "db/tables.h"
#include "genlogs/log_generator.h"
#include "run/import_run.h"
#include "run/recording_view.h"
#include "support/test_backend.h"
#include "support/test_support.h"

namespace vqrlog {
namespace {

using testing::BackendKind;

TEST(EveryKind, HasItsCodeCaptionTableAndLedgerCount) {
    std::set<std::string_view> codes, captions, tables, ledgerColumns;
    for (const auto& kind : kLogKinds) {
        SCOPED_TRACE(std::string(kind.code));
        EXPECT_EQ(kind.code.size(), 2u);  // the first two letters of its file names
        EXPECT_TRUE(monthlyLogName(kind.kind, 3).starts_with(kind.code));
        EXPECT_TRUE(isFileOfMonth(dailyLogName(kind.kind, 2004, 3, 9), 3, 2004));
        EXPECT_FALSE(kind.caption.empty());
        codes.insert(kind.code);
        captions.insert(kind.caption);
        const auto& table = db::tableOf(kind.kind);
        tables.insert(table.name);
        EXPECT_TRUE(std::any_of(table.columns.begin(), table.columns.end(),
                                [](const db::Column& c) { return c.name == "datetime"; }));
        ledgerColumns.insert(kind.ledgerColumn);
        const auto& run = db::ledgerTables()[0].columns;
        EXPECT_TRUE(std::any_of(run.begin(), run.end(),
                                [&](const db::Column& c) { return c.name == kind.ledgerColumn; }));
    }
    for (const auto& set : {codes, captions, tables, ledgerColumns})
        EXPECT_EQ(set.size(), kLogKindCount);
}

class EveryKindImported : public ::testing::TestWithParam<BackendKind> {};

INSTANTIATE_TEST_SUITE_P(Backends, EveryKindImported, ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

// The generator's lines of each kind, imported, fill the kind's table and its ledger count,
// and each kind's one bad line lands in the reject table under its code.
TEST_P(EveryKindImported, GeneratedLinesFillTheirKindsTable) {
    testing::TempDir dir;
    auto backend = testing::makeTestBackend(GetParam(), dir);
    if (!backend) return;
    const auto location = backend->createDatabase();
    const auto month = genlogs::generateMonth(dir / "logs", {3, 2004, 400, 7});

    testing::RecordingView view;
    view.inputs = {{Input::accessdb, location},
                   {Input::logpath, (dir / "logs").string()},
                   {Input::monat, "3"},
                   {Input::jahr, "2004"}};
    ImportRun run(view, DateOrder::DayMonthYear);
    ASSERT_EQ(run.run(), RunOutcome::Imported) << ::testing::PrintToString(view.alerts);

    for (const auto& kind : kLogKinds) {
        SCOPED_TRACE(std::string(kind.code));
        const auto k = indexOf(kind.kind);
        EXPECT_GT(month.rows[k], 0);
        EXPECT_EQ(backend->countRows(std::string(db::tableOf(kind.kind).name)), month.rows[k]);
        EXPECT_EQ(run.counters()[kind.kind], month.rows[k]);
        EXPECT_EQ(backend->query("SELECT " + std::string(kind.ledgerColumn) + " FROM proxy_import"),
                  (std::vector<std::string>{std::to_string(month.rows[k])}));
        EXPECT_EQ(backend->query("SELECT count(*) FROM proxy_reject WHERE kind = '" +
                                 std::string(kind.code) + "'"),
                  (std::vector<std::string>{std::to_string(month.rejects[k])}));
    }
}

}  // namespace
}  // namespace vqrlog
