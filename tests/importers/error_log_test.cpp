#include "importers/error_log.h"

#include <gtest/gtest.h>

#include <string>

namespace vqrlog {
namespace {

TEST(ErrorLine, KeepsTheTrimmedMessageCutTo100Characters) {
    // The row holds views into its line, so the line must outlive the row: each parse keeps
    // its line here until the next one.
    std::string line;
    const auto parse = [&line](std::string text) {
        line = std::move(text);
        return parseErrorLine(line, DateOrder::DayMonthYear);
    };
    const std::string stamp = "28.03.1998 14:02:25 ";

    auto row = parse(stamp + "  Verbindung abgebrochen  ");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->datetime, (DateTime{1998, 3, 28, 14, 2, 25}));
    EXPECT_EQ(row->error, "Verbindung abgebrochen");

    std::string longMessage;
    for (int i = 0; i < 150; ++i) longMessage += "ä";
    row = parse(stamp + longMessage);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->error, longMessage.substr(0, 200));  // 100 two-byte characters

    row = parse(stamp);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->error, "");

    EXPECT_FALSE(parse("28.03.1998 14:02:25"));
    EXPECT_EQ(parse("Fehler").error(), "Trennzeichen fehlt");
    EXPECT_EQ(parse("99.99.1998 14:02:25 Fehler").error(), "Datum unlesbar");
}

}  // namespace
}  // namespace vqrlog
