// The tables of the report's pages: a head that knows its columns, so that a row of the wrong
// width is a fault and an empty table says so across all of them.

#include "report/page_parts.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace vqrlog::report {
namespace {

TEST(PageTable, ARowNeedsACellPerColumn) {
    fmt::memory_buffer page;
    Table table(Out(page), "t", "Zahlen <und> Namen", {{"Name", false}, {"Zahl", true}});
    table.row({{"a"}, numberCell("1")});
    EXPECT_THROW(table.row({{"b"}}), std::logic_error);
    EXPECT_THROW(table.row({{"c"}, numberCell("3"), numberCell("4")}), std::logic_error);
    table.end();
    EXPECT_EQ(fmt::to_string(page),
              "<div class=\"scroll\"><table id=\"t\"><caption>Zahlen &lt;und&gt; Namen</caption>"
              "<thead><tr><th scope=\"col\">Name</th><th class=\"n\" scope=\"col\">Zahl</th></tr>"
              "</thead><tbody><tr><td>a</td><td class=\"n\">1</td></tr></tbody></table></div>");
}

TEST(PageTable, HeadingsAcrossAndTheEmptyRowSpanEveryColumn) {
    const Column columns[] = {{"#", true}, {"Name", false}, {"Jahr", true}};
    fmt::memory_buffer groupedPage, emptyPage;
    Table grouped(Out(groupedPage), "g", "G", columns, TableWidth::Months);
    grouped.headingAcross("/logs/", "dir");
    grouped.end();
    const std::string withHeading = fmt::to_string(groupedPage);
    EXPECT_NE(withHeading.find("<tr><th colspan=\"3\" class=\"dir\">/logs/</th></tr></tbody>"),
              std::string::npos)
        << withHeading;
    EXPECT_EQ(withHeading.find("keine"), std::string::npos);
    EXPECT_EQ(withHeading.rfind("<div class=\"scroll cue\"><table class=\"monthly\" id=\"g\">", 0),
              0u);

    Table none(Out(emptyPage), "e", "E", columns);
    none.end();
    const std::string empty = fmt::to_string(emptyPage);
    EXPECT_NE(empty.find("<tbody><tr><td colspan=\"3\" class=\"none\">keine</td></tr></tbody>"),
              std::string::npos)
        << empty;
}

}  // namespace
}  // namespace vqrlog::report
