#pragma once
// A test run on each backend with the import's database made and opened through the program's
// own OpenDatabase; m_backend reads it back over a connection of the test's own. Without a
// PostgreSQL server the test is skipped (or failed under CI) and both stay null: tests return
// at once when m_database is null.

#include <gtest/gtest.h>

#include <memory>

#include "db/database.h"
#include "support/test_backend.h"
#include "support/test_support.h"

namespace vqrlog::testing {

class BackendDatabaseTest : public ::testing::TestWithParam<BackendKind> {
  protected:
    void SetUp() override {
        m_backend = makeTestBackend(GetParam(), m_dir);
        if (!m_backend) return;
        auto opened = db::OpenDatabase(m_backend->createDatabase());
        ASSERT_TRUE(opened) << opened.error();
        m_database = std::move(opened).value();
    }

    TempDir m_dir;
    std::unique_ptr<TestBackend> m_backend;
    // Declared after the backend: its connection closes before the test's schema is dropped.
    std::unique_ptr<db::Database> m_database;
};

}  // namespace vqrlog::testing
