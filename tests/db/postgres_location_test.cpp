// Reading a database location and masking a PostgreSQL location's secrets: pure functions,
// tested without a server.

#include "db/postgres_location.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "db/location.h"

namespace vqrlog::db {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct GivenLocation {
    const char* name;
    std::string given;
    bool server;
    std::string read;  // as every program reads it
};

class LocationReading : public ::testing::TestWithParam<GivenLocation> {};

TEST_P(LocationReading, TellsServersFromFilesAlike) {
    const auto& c = GetParam();
    const DatabaseLocation location = readLocation(c.given);
    EXPECT_EQ(location.server, c.server);
    EXPECT_EQ(location.text, c.read);
}

INSTANTIATE_TEST_SUITE_P(
    Locations, LocationReading,
    ::testing::Values(
        GivenLocation{"uri", "postgresql://u:pw@h/db", true, "postgresql://u:pw@h/db"},
        GivenLocation{"short_scheme", "postgres://h/db", true, "postgres://h/db"},
        GivenLocation{"scheme_in_any_case", "PostgreSQL://u:pw@h/db", true,
                      "postgresql://u:pw@h/db"},
        GivenLocation{"blanks_around", "  POSTGRES://h/db ", true, "postgres://h/db"},
        GivenLocation{"settings", "host=h password=pw", true, "host=h password=pw"},
        GivenLocation{"settings_with_blanks", " \tdbname = proxy", true, "\tdbname = proxy"},
        GivenLocation{"file", " proxy.db  ", false, "proxy.db"},
        GivenLocation{"windows_file", "C:\\vqr\\a=b.db", false, "C:\\vqr\\a=b.db"},
        GivenLocation{"file_holding_equals", "/srv/a=b.db", false, "/srv/a=b.db"},
        GivenLocation{"file_holding_a_scheme", "/srv/postgresql://x.db", false,
                      "/srv/postgresql://x.db"},
        GivenLocation{"nothing", "   ", false, ""}),
    [](const auto& row) { return std::string(row.param.name); });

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
    EXPECT_EQ(maskedLocation(c.uri), c.masked);
    // A message of libpq's that repeats the location it was given, or the password, is scrubbed
    // of both.
    const std::string scrubbed = location.scrub("connection to " + location.text() +
                                                " failed: password \"" + c.decoded + "\"");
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
                        "s3cr@t"},
        AwkwardPassword{"unencoded_at_and_slash", "postgresql://u:Xy@Zk/Qw9@127.0.0.1/db",
                        "postgresql://u:***@127.0.0.1/db", "Xy@Zk/Qw9"},
        AwkwardPassword{"unencoded_slash", "postgresql://u:a/b@h/db", "postgresql://u:***@h/db",
                        "a/b"},
        AwkwardPassword{"unencoded_hash", "postgresql://u:n#one@h/db", "postgresql://u:***@h/db",
                        "n#one"},
        AwkwardPassword{"unencoded_question_mark", "postgresql://u:wh?y@h/db",
                        "postgresql://u:***@h/db", "wh?y"},
        AwkwardPassword{"unencoded_percent", "postgresql://u:100%sure@h/db",
                        "postgresql://u:***@h/db", "100%sure"},
        AwkwardPassword{"unencoded_non_ascii", "postgresql://u:Grüezi€@h/db",
                        "postgresql://u:***@h/db", "Grüezi€"},
        AwkwardPassword{"single_quote_and_backslash", "postgresql://u:a'b\\c@h/db",
                        "postgresql://u:***@h/db", "a'b\\c"},
        AwkwardPassword{"parameter_with_unencoded_at", "postgresql://u@h/db?password=a@b",
                        "postgresql://u@h/db?password=***", "a@b"},
        AwkwardPassword{"both_with_unencoded_at", "postgresql://u:x@h/db?password=a@b",
                        "postgresql://u:***@h/db?password=***", "a@b"},
        // A user name with "@" in the query, as some hosted services want it: libpq reads no
        // user part, so the password parameter is all there is to mask.
        AwkwardPassword{"user_parameter_with_at",
                        "postgresql://127.0.0.1/proxylogs?user=vqr@myserver&password=Geheim2024",
                        "postgresql://127.0.0.1/proxylogs?user=vqr@myserver&password=***",
                        "Geheim2024"},
        // Without a "/" libpq takes "host?user=vqr" for the user part and the rest for the
        // host: the password parameter the writer meant is masked all the same.
        AwkwardPassword{"query_read_as_user_part",
                        "postgresql://host?user=vqr@myserver&password=Geheim2024",
                        "postgresql://host?user=vqr@myserver&password=***", "Geheim2024"},
        // libpq reads "h:5432?user=vqr" as user "h" with the password "5432?user=vqr".
        AwkwardPassword{"query_after_port_read_as_user_part",
                        "postgresql://h:5432?user=vqr@myserver&password=Geheim2024",
                        "postgresql://h:***@myserver&password=***", "Geheim2024"},
        // libpq would take the user "me" and read "corp:pw@host" as a host and port.
        AwkwardPassword{"user_with_unencoded_at", "postgresql://me@corp:pw@host/db",
                        "postgresql://me@corp:***@host/db", "pw"},
        // The client key's password is as secret as the login's.
        AwkwardPassword{"sslpassword_parameter",
                        "postgresql://u@h/db?sslpassword=K%26y&sslmode=require",
                        "postgresql://u@h/db?sslpassword=***&sslmode=require", "K&y"},
        AwkwardPassword{"scheme_in_any_case", "  PostgreSQL://u:Secret9@h/db",
                        "postgresql://u:***@h/db", "Secret9"},
        AwkwardPassword{"settings", "host=h user=u password=Secret9 dbname=db",
                        "host=h user=u password=*** dbname=db", "Secret9"},
        AwkwardPassword{"settings_sslpassword", "host=h sslpassword = KeyPass77 sslmode=require",
                        "host=h sslpassword = *** sslmode=require", "KeyPass77"},
        AwkwardPassword{"settings_quoted_with_blank", "host=h password='Grün 42' dbname=db",
                        "host=h password=*** dbname=db", "Grün 42"},
        AwkwardPassword{"settings_escaped_quote", "password='it\\'s' host=h", "password=*** host=h",
                        "it's"},
        // After its closing quote libpq reads the next setting at once (fuzzed).
        AwkwardPassword{"settings_quoted_then_setting", "password='Gr\\'ün 42'sslmode=disable",
                        "password=*** sslmode=disable", "Gr'ün 42"},
        AwkwardPassword{"settings_escaped_blank", "host=h password=a\\ b", "host=h password=***",
                        "a b"},
        // Written with a blank but no quotes, the password libpq would read ends at the blank.
        AwkwardPassword{"settings_unquoted_blank", "host=h password=Grün 42 dbname=db",
                        "host=h password=*** dbname=db", "Grün 42"},
        AwkwardPassword{"settings_unclosed_quote", "host=h password='Grün 42",
                        "host=h password=***", "Grün 42"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(PostgresLocation, APasswordThatCannotBeToldApartIsNoticed) {
    for (const char* uri :
         {"postgresql://u:s3cr@t@h:1/db", "postgresql://u:Xy@Zk/Qw9@127.0.0.1/db",
          "postgresql://u:p@ss/w0rd@h/db", "postgresql://u:a/b@h/db",
          "postgresql://me@corp:pw@host/db", "postgresql://host?user=vqr@myserver&password=x",
          "postgresql://h:5432?user=vqr@myserver&password=x", "postgresql://u:x@h/db@y",
          // libpq reads the user "hst?us" and the host "b&password=Ghimee2024" (fuzzed).
          "postgresql://hst?us@b&password=Ghimee2024"})
        EXPECT_TRUE(PostgresLocation(uri).misread()) << uri;
    // libpq reads these as they were written, whatever "@", ":" or "?" query and path hold.
    for (const char* uri :
         {"postgresql://u:s3cr%40t@h:1/db", "postgresql://u:wh?y@h/db", "postgresql://u@h:1/db",
          "postgresql://h/db?password=a@b", "postgresql://u:x:y@h/db",
          "postgresql://127.0.0.1/proxylogs?user=vqr@myserver&password=Geheim2024",
          "postgresql://host:5432/proxy?application_name=vqr@pc1",
          "postgresql://u:x@h:5432/db?application_name=a:b@c?d", "postgresql://h:5432/db@x",
          "postgresql://[::1]:5432/db@x", "postgresql://h1:1,h2:2/db?user=a@b",
          "postgresql://[::1]:5432,[fe80::1?x]:5433/db?sslmode=require"})
        EXPECT_FALSE(PostgresLocation(uri).misread()) << uri;
    // Settings: a secret that libpq would end at a blank the writer meant as part of it.
    for (const char* settings :
         {"host=h password=Grün 42 dbname=db", "password='a'b host=h", "password='unclosed host=h"})
        EXPECT_TRUE(PostgresLocation(settings).misread()) << settings;
    for (const char* settings : {"host=h password='Grün 42' dbname=db", "password=a\\ b",
                                 "password= host=h", "host='a b' password=x\tport=1"})
        EXPECT_FALSE(PostgresLocation(settings).misread()) << settings;
}

TEST(PostgresLocation, ALocationHoldingANulShowsOnlyItsScheme) {
    // libpq would read "postgresql://u:s3cret@h/db" only; the rest repeats the password (fuzzed).
    const std::string uri("postgresql://u:s3cret@h/db\0s3cret", 33);
    const PostgresLocation location(uri);
    EXPECT_TRUE(location.misread());
    EXPECT_EQ(location.masked(), "postgresql://***");
}

TEST(PostgresLocation, ShowsHostAndDatabaseOfAUriWithoutPassword) {
    // A "?" inside an IPv6 address's brackets begins no query for libpq, which reads
    // "password=G" after it as part of the host list: the text reads two ways, and is masked
    // and refused, not taken for a query whose password runs on into the database.
    const PostgresLocation bracketed("postgresql://[::0?x]:1,&password=G/d@b");
    EXPECT_TRUE(bracketed.misread());
    EXPECT_EQ(bracketed.masked(), "postgresql://[::0?x]:1,&password=***");
    for (const char* uri : {"postgresql://host:5432/proxy?application_name=vqr@pc1",
                            "postgresql://u@h:5432/db@x?sslmode=require"})
        EXPECT_EQ(maskedLocation(uri), uri);
}

TEST(PostgresLocation, KnowsWhichPasswordsItMasks) {
    const PostgresLocation location("postgresql://u:a%40b@h/db?password=c");
    EXPECT_TRUE(location.masks("a@b"));
    EXPECT_TRUE(location.masks("c"));
    EXPECT_TRUE(location.masks(""));
    EXPECT_FALSE(location.masks("a"));
}

TEST(PostgresLocation, MasksThePasswordOnlyNotEveryLetterOfIt) {
    // libpq would read the password "p" here; every "p" of a message must not become "***".
    const PostgresLocation location("postgresql://u:p@ss/w0rd@127.0.0.1/db");
    EXPECT_EQ(location.masked(), "postgresql://u:***@127.0.0.1/db");
    EXPECT_EQ(location.scrub("could not connect to postgresql://u:p@ss/w0rd@127.0.0.1/db: port"),
              "could not connect to postgresql://u:***@127.0.0.1/db: port");
}

}  // namespace
}  // namespace vqrlog::db
