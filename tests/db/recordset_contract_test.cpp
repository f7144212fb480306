// What happens to appended rows, the same on every backend: a row given Update belongs to the
// transaction whether or not its record set is closed; a rollback drops it; rows handed over
// ready in a batch take their place among the others in the order given.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/row_batch.h"
#include "support/backend_database_test.h"
#include "support/test_backend.h"
#include "support/test_support.h"

namespace vqrlog::db {
namespace {

using testing::BackendKind;

class RecordsetContract : public testing::BackendDatabaseTest {
  protected:
    // Appends `rows` error-log rows and drops the record set without closing it.
    void appendAndDrop(int rows) {
        auto errors = m_database->OpenRecordset(tableOf(LogKind::PE));
        for (int i = 0; i < rows; ++i) {
            errors->AddNew();
            errors->Fields(0, DateTime{1998, 3, 1, 10, 0, i});
            errors->Fields(1, std::string_view("dropped"));
            errors->Update();
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Backends, RecordsetContract, ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

TEST_P(RecordsetContract, RowsOfADroppedRecordsetAreCommitted) {
    if (!m_backend) return;
    {
        ImportTransaction transaction(*m_database);
        appendAndDrop(10);
        transaction.commit();
    }
    EXPECT_EQ(m_backend->countRows("proxy_error"), 10);
}

TEST_P(RecordsetContract, RowsOfADroppedRecordsetGoWithARollback) {
    if (!m_backend) return;
    {
        ImportTransaction transaction(*m_database);
        appendAndDrop(10);
        transaction.rollback();
    }
    // A later import must not carry them in either.
    {
        ImportTransaction transaction(*m_database);
        appendAndDrop(1);
        transaction.commit();
    }
    EXPECT_EQ(m_backend->countRows("proxy_error"), 1);
}

TEST_P(RecordsetContract, TheGuardSeesRowsNotYetWritten) {
    if (!m_backend) return;
    ImportTransaction transaction(*m_database);
    auto access = m_database->OpenRecordset(tableOf(LogKind::PA));
    access->AddNew();
    access->Fields(2, DateTime{1998, 3, 31, 23, 59, 59});
    access->Update();
    const AccessPeriod march{{1998, 3, 1, 0, 0, 0}, {1998, 4, 1, 0, 0, 0}};
    EXPECT_EQ(m_database->OpenRecordset(march).RecordCount(), 1);
}

// Rows one by one and rows from batches, in runs of lengths around the backends' own batch
// sizes, come out in the order given with every kind of value as given.
TEST_P(RecordsetContract, RowsFromABatchKeepTheirPlaceAmongTheOthers) {
    if (!m_backend) return;
    std::vector<std::string> expected;
    int next = 0;
    const auto fill = [&](AppendRecordset& rows) {
        const int n = next++;
        rows.AddNew();
        rows.Fields(0, std::string_view(fmt::format("10.0.0.{}", n)));
        if (n % 3 != 0) rows.Fields(1, std::string_view("Zürich"));  // else NULL
        rows.Fields(2, DateTime{1998, 3, 1 + n / 100, 10, n / 60 % 60, n % 60});
        rows.Fields(6, std::int32_t{200 + n});
        rows.Fields(8, n % 2 == 0);
        rows.Update();
        expected.push_back(fmt::format("10.0.0.{}|{}|1998-03-{:02} 10:{:02}:{:02}|{}|{}", n,
                                       n % 3 != 0 ? "Zürich" : "NULL", 1 + n / 100,
                                       n / 60 % 60, n % 60, 200 + n, n % 2 == 0 ? 1 : 0));
    };
    {
        ImportTransaction transaction(*m_database);
        auto access = m_database->OpenRecordset(tableOf(LogKind::PA));
        RowBatch batch(tableOf(LogKind::PA));
        // One by one, a batch's middle, one by one, whole batches of several sizes.
        for (int i = 0; i < 5; ++i) fill(*access);
        for (int i = 0; i < 3; ++i) {  // given before the batch's rows, and left out
            batch.AddNew();
            batch.Update();
        }
        for (int i = 0; i < 70; ++i) fill(batch);
        access->appendRows(batch, 3, 70);
        for (int i = 0; i < 2; ++i) fill(*access);
        for (const int size : {1, 31, 32, 33, 64, 129}) {
            batch.clear();
            for (int i = 0; i < size; ++i) fill(batch);
            access->appendRows(batch, 0, batch.rows());
        }
        fill(*access);
        access->Close();
        transaction.commit();
    }
    EXPECT_EQ(m_backend->query("SELECT host, \"user\", CAST(datetime AS text), status, "
                               "CAST(cached AS integer) FROM proxy_access"),
              expected);
}

#ifndef NDEBUG
// Debug builds check each value against its column: a 32-bit number in the connection log's
// 16-bit port would otherwise be stored without a word.
TEST_P(RecordsetContract, DebugBuildsRefuseAValueOfTheWrongKind) {
    if (!m_backend) return;
    auto connections = m_database->OpenRecordset(tableOf(LogKind::PC));
    connections->AddNew();
    EXPECT_THROW(connections->Fields(3, std::int32_t{8080}), DatabaseError);
    EXPECT_NO_THROW(connections->Fields(3, std::int16_t{8080}));
    EXPECT_THROW(connections->Fields(0, std::string_view("not a date")), DatabaseError);
    // SQLite would keep these bytes, PostgreSQL refuse them: both must get the stored form.
    EXPECT_THROW(connections->Fields(1, std::string_view("caf\xE9")), DatabaseError);
    EXPECT_THROW(connections->Fields(1, std::string_view("n\0ul", 4)), DatabaseError);
    EXPECT_NO_THROW(connections->Fields(1, std::string_view("Zürich – 東京 😀")));
}
#endif

}  // namespace
}  // namespace vqrlog::db
