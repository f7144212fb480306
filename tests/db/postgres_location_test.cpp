// Masking a PostgreSQL location's password: a pure function, tested without a server.

#include "db/postgres_location.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace vqrlog::db {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(PostgresLocation, TellsServerLocationsFromFiles) {
    EXPECT_TRUE(isPostgresUri("postgresql://h/db"));
    EXPECT_TRUE(isPostgresUri("postgres://h/db"));
    EXPECT_FALSE(isPostgresUri("/srv/postgresql://x.db"));
    EXPECT_FALSE(isPostgresUri("proxy.db"));
}

struct AwkwardPassword {
    const char* name;
    std::string uri;
    std::string masked;
    std::string decoded;  // the password as libpq reads it, which its messages may repeat
};

class PostgresLocationMasking : public ::testing::TestWithParam<AwkwardPassword> {};

TEST_P(PostgresLocationMasking, ShowsNoPartOfThePassword) {
    const auto& c = GetParam();
    const PostgresLocation location(c.uri);
    EXPECT_EQ(location.masked(), c.masked);
    EXPECT_EQ(maskedUri(c.uri), c.masked);
    // A message of libpq's that repeats the URI or the password is scrubbed of both.
    const std::string scrubbed =
        location.scrub("connection to " + c.uri + " failed: password \"" + c.decoded + "\"");
    EXPECT_THAT(scrubbed, Not(HasSubstr(c.decoded)));
    EXPECT_THAT(scrubbed, HasSubstr(c.masked));
}

INSTANTIATE_TEST_SUITE_P(
    Passwords, PostgresLocationMasking,
    ::testing::Values(
        AwkwardPassword{"plain", "postgresql://u:Secret9@h/db", "postgresql://u:***@h/db",
                        "Secret9"},
        AwkwardPassword{"at_encoded", "postgresql://u:s%40cret@h:5432/db",
                        "postgresql://u:***@h:5432/db", "s@cret"},
        AwkwardPassword{"slash_encoded", "postgresql://u:a%2Fb%2Fc@h/db", "postgresql://u:***@h/db",
                        "a/b/c"},
        AwkwardPassword{"colon", "postgresql://u:x:y:z@h/db", "postgresql://u:***@h/db", "x:y:z"},
        AwkwardPassword{"percent", "postgresql://u:100%25sure@h/db", "postgresql://u:***@h/db",
                        "100%sure"},
        AwkwardPassword{"question_mark_encoded", "postgresql://u:wh%3Fy@h/db",
                        "postgresql://u:***@h/db", "wh?y"},
        AwkwardPassword{"hash_encoded", "postgresql://u:n%23one@h/db", "postgresql://u:***@h/db",
                        "n#one"},
        AwkwardPassword{"quotes", "postgresql://u:it's\"q@h/db", "postgresql://u:***@h/db",
                        "it's\"q"},
        AwkwardPassword{"non_ascii", "postgresql://u:Gr%C3%BCezi@h/db", "postgresql://u:***@h/db",
                        "Grüezi"},
        AwkwardPassword{"password_parameter", "postgresql://h/db?user=u&password=p%26w",
                        "postgresql://h/db?user=u&password=***", "p&w"},
        AwkwardPassword{"unencoded_at", "postgresql://u:s3cr@t@h:1/db", "postgresql://u:***@h:1/db",
                        "s3cr@t"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(PostgresLocation, AnUnencodedAtThatLibpqWouldMisreadIsNoticed) {
    EXPECT_TRUE(PostgresLocation("postgresql://u:s3cr@t@h:1/db").misread());
    EXPECT_FALSE(PostgresLocation("postgresql://u:s3cr%40t@h:1/db").misread());
}

}  // namespace
}  // namespace vqrlog::db
