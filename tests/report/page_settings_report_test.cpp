// The pages under their settings, on both backends: the rankings' rows, the names left out and
// the alias file's display names and groups against SQL on the fixture's users (one without a
// name, one with markup in the name, one left out, one aliased); and pseudonyms over two
// months, with no real name anywhere in the folder written.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/exit_status.h"
#include "report/format.h"
#include "report/html_page.h"
#include "report/page_names.h"
#include "report/page_settings.h"
#include "report/report_commands.h"
#include "report/report_fixture.h"
#include "report/subject_report.h"
#include "report/year_report.h"

namespace vqrlog {
namespace {

using report::bytesText;
using report::percentText;
using report::swissNumber;

constexpr const char* kMonthRange =
    "datetime >= '2004-03-01 00:00:00' AND datetime < '2004-04-01 00:00:00'";

class PageSettingsReportTest : public testing::FixtureMonthTest {
  protected:
    std::unique_ptr<db::QueryDatabase> database() {
        auto opened = db::openQueryDatabase(m_location);
        if (!opened) throw std::runtime_error(opened.error());
        return std::move(*opened);
    }
    report::PageSettings settings(const report::PageSettingTexts& texts) {
        auto read = report::readPageSettings(texts);
        if (!read) throw std::runtime_error(read.error());
        return std::move(*read);
    }
};

INSTANTIATE_TEST_SUITE_P(Backends, PageSettingsReportTest,
                         ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

// The top users as SQL ranks them without the users left out, the aliased one under its display
// name, the one with markup escaped, requests without a user as "(ohne Benutzer)"; and the
// group's table as SQL sums its members.
TEST_P(PageSettingsReportTest, ExclusionsAndAliasesMatchSql) {
    if (!m_backend) return;
    const std::string someHost = m_backend->query(fmt::format(
        "SELECT min(host) FROM proxy_access WHERE \"user\" = '' AND {}", kMonthRange))[0];
    const auto aliases = m_dir.write(
        "aliases.txt", fmt::format("meier\tHans <Meier>\tVerkauf\n{}\t\tVerkauf\n", someHost));
    report::PageSettingTexts texts;
    texts.topRows = "8";
    texts.excludeUsers = "MUEL*,schmid";
    texts.excludeSites = "*.example.com";
    texts.aliasFile = aliases.string();
    const auto pages = settings(texts);
    const auto month = report::collectMonth(*database(), 3, 2004, pages);
    const std::string page = report::renderPage(month, true);

    std::vector<std::string> expected;
    int rank = 0;
    const auto total = std::stoll(m_backend->query(
        fmt::format("SELECT sum(size) FROM proxy_access WHERE {}", kMonthRange))[0]);
    for (const auto& row : m_backend->query(fmt::format(
             "SELECT \"user\", count(*), sum(size) FROM proxy_access WHERE {} AND \"user\" NOT "
             "IN ('mueller', 'schmid') GROUP BY \"user\" ORDER BY 3 DESC, 2 DESC, 1 LIMIT 8",
             kMonthRange))) {
        const auto bar1 = row.find('|'), bar2 = row.find('|', bar1 + 1);
        const std::string user = row.substr(0, bar1);
        const auto count = std::stoll(row.substr(bar1 + 1, bar2 - bar1 - 1));
        const auto bytes = std::stoll(row.substr(bar2 + 1));
        const std::string shown = user.empty()      ? "(ohne Benutzer)"
                                  : user == "meier" ? "Hans &lt;Meier&gt; (meier)"
                                                    : report::htmlEscaped(user);
        expected.push_back(fmt::format("{}|{}|{}|{}|{}", ++rank, shown, swissNumber(count),
                                       bytesText(bytes), percentText(bytes, total)));
    }
    EXPECT_EQ(testing::tableRows(page, "top-users"), expected);
    EXPECT_NE(page.find("Top 8 Benutzer nach Bytes"), std::string::npos);
    EXPECT_EQ(month.distinctUsers,
              std::stoull(m_backend->query(fmt::format(
                  "SELECT count(DISTINCT \"user\") FROM proxy_access WHERE \"user\" <> '' AND {}",
                  kMonthRange))[0]))
        << "the totals count every user";
    for (const auto* ranking :
         {&month.users, &month.logins, &month.failedByUser, &month.refusals.byUser})
        for (const auto& row : ranking->rows)
            EXPECT_TRUE(row.name != "mueller" && row.name != "schmid");
    for (const auto* ranking : {&month.sitesByRequests, &month.sitesByBytes, &month.refusals.bySite,
                                &month.domainsByBytes})
        for (const auto& row : ranking->rows)
            EXPECT_FALSE(row.name.ends_with(".example.com") || row.name == "example.com")
                << row.name;

    // The group: meier's requests, and those without a user from the host.
    ASSERT_EQ(month.groups.size(), 1U);
    std::vector<std::string> members;
    std::int64_t groupBytes = 0;
    for (const auto& row : m_backend->query(fmt::format(
             "SELECT CASE WHEN \"user\" = '' THEN host ELSE \"user\" END, count(*), sum(size) "
             "FROM proxy_access WHERE {} AND (\"user\" = 'meier' OR (\"user\" = '' AND host = "
             "'{}')) GROUP BY 1 ORDER BY 3 DESC",
             kMonthRange, someHost)))
        groupBytes += std::stoll(row.substr(row.rfind('|') + 1));
    rank = 0;
    for (const auto& row : m_backend->query(fmt::format(
             "SELECT CASE WHEN \"user\" = '' THEN host ELSE \"user\" END, count(*), sum(size) "
             "FROM proxy_access WHERE {} AND (\"user\" = 'meier' OR (\"user\" = '' AND host = "
             "'{}')) GROUP BY 1 ORDER BY 3 DESC",
             kMonthRange, someHost))) {
        const auto bar1 = row.find('|'), bar2 = row.find('|', bar1 + 1);
        const std::string name = row.substr(0, bar1);
        const auto bytes = std::stoll(row.substr(bar2 + 1));
        members.push_back(
            fmt::format("{}|{}|{}|{}|{}", ++rank,
                        name == "meier" ? "Hans &lt;Meier&gt; (meier)"
                                        : report::htmlEscaped(name) + " (Rechner)",
                        swissNumber(std::stoll(row.substr(bar1 + 1, bar2 - bar1 - 1))),
                        bytesText(bytes), percentText(bytes, groupBytes)));
    }
    EXPECT_EQ(testing::tableRows(page, "group-1"), members);
    EXPECT_EQ(testing::tableRows(page, "groups").at(0).substr(0, 10), "Verkauf|2|");
    // Members link their pages.
    EXPECT_NE(
        page.find(fmt::format(
            "href=\"{}\"", report::subjectPageFile(report::SubjectKind::User, "meier", 3, 2004))),
        std::string::npos);

    // The pages: none for a user left out; the aliased one titled with its display name.
    const auto subjects = report::collectSubjects(*database(), 3, 2004, pages);
    for (const auto& s : subjects.users) EXPECT_TRUE(s.name != "mueller" && s.name != "schmid");
    for (const auto& s : subjects.users)
        for (const auto& site : s.sitesByRequests.rows)
            EXPECT_FALSE(site.name.ends_with(".example.com"));
    const auto year = report::collectYear(*database(), 2004, pages);
    EXPECT_LE(year.users.size(), 8U);
    for (const auto& row : year.users) EXPECT_TRUE(row.name != "mueller" && row.name != "schmid");
}

// The rows setting cuts every ranking, the year's too, and the captions say so.
TEST_P(PageSettingsReportTest, RowsSettingCutsEveryRanking) {
    if (!m_backend) return;
    report::PageSettingTexts texts;
    texts.topRows = "3";
    const auto pages = settings(texts);
    const auto month = report::collectMonth(*database(), 3, 2004, pages);
    for (const auto* ranking : {&month.users, &month.hosts, &month.sitesByRequests,
                                &month.domainsByBytes, &month.servers, &month.logins})
        EXPECT_EQ(ranking->rows.size(), std::min<std::size_t>(3, ranking->distinct));
    EXPECT_EQ(month.users.rows.size(), 3U);
    const std::string page = report::renderPage(month, false);
    EXPECT_NE(page.find("Top 3 Benutzer nach Bytes"), std::string::npos);
    EXPECT_EQ(page.find("Top 20"), std::string::npos);
    const auto year = report::collectYear(*database(), 2004, pages);
    EXPECT_EQ(year.users.size(), 3U);
    const auto subjects = report::collectSubjects(*database(), 3, 2004, pages);
    for (const auto& s : subjects.users) EXPECT_LE(s.sitesByBytes.rows.size(), 3U);
}

// Where `name` stands in `text` as a word of its own, not inside a longer run of letters and
// digits: the generated URLs' random query strings hold a short name such as "frei" by chance.
std::size_t foundAsWord(const std::string& text, const std::string& name) {
    const auto alnum = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + 1))
        if ((at == 0 || !alnum(text[at - 1])) &&
            (at + name.size() == text.size() || !alnum(text[at + name.size()])))
            return at;
    return std::string::npos;
}

// Every file under `folder`, by its path relative to it.
std::vector<std::filesystem::path> filesUnder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    return files;
}

// Two months under pseudonyms, written by the command as the package's runs write them: every
// user and host the database holds, in its rows or in an error message, is absent from every
// file's bytes and name; the same user has the same pseudonym, and its page, in both months.
TEST_P(PageSettingsReportTest, PseudonymsHideEveryNameAndStayTheSameAcrossMonths) {
    if (!m_backend) return;
    testing::importGeneratedMonth(m_dir, m_location, 4, 2004, 1500);
    const auto key = m_dir.write("pseudonym.key", std::string("0123456789abcdef0123456789abcdef"));
    const auto out = m_dir / "out";
    report::ReportRequest request;
    request.db = m_location;
    request.year = 2004;
    request.outDir = out.string();
    request.pages.pseudonyms = "ja";
    request.pages.pseudonymKey = key.string();
    std::FILE* quiet = std::tmpfile();
    ASSERT_EQ(report::writeReport(request, {quiet, quiet}), kExitDone);
    std::fclose(quiet);

    std::set<std::string> names;
    for (const auto& sql :
         {"SELECT DISTINCT \"user\" FROM proxy_access", "SELECT DISTINCT host FROM proxy_access",
          "SELECT DISTINCT \"user\" FROM proxy_user", "SELECT DISTINCT host FROM proxy_user"})
        for (const auto& name : m_backend->query(sql))
            if (!name.empty()) names.insert(name);
    ASSERT_TRUE(names.contains("meier"));
    ASSERT_TRUE(names.contains("<script>alert(1)</script>"));
    ASSERT_TRUE(names.contains("10.0.0.9"));
    const auto files = filesUnder(out);
    ASSERT_GT(files.size(), 100U);
    for (const auto& file : files) {
        const std::string bytes = testing::fileBytes(file);
        const std::string relative = std::filesystem::relative(file, out).generic_string();
        for (const auto& name : names)
            for (const auto& form : {name, report::htmlEscaped(name), report::fileStem(name)}) {
                // A stem of a few letters stands for itself: it is the name, checked already.
                const auto at = foundAsWord(bytes, form);
                EXPECT_EQ(at, std::string::npos) << name << " in " << relative << ": "
                                                 << bytes.substr(at < 80 ? 0 : at - 80, 160);
                EXPECT_EQ(foundAsWord(relative, form), std::string::npos)
                    << name << " names " << relative;
            }
    }

    const report::Pseudonyms pseudonyms(testing::fileBytes(key));
    for (const char* folder : {"vqrlog-2004-03", "vqrlog-2004-04"}) {
        SCOPED_TRACE(folder);
        EXPECT_TRUE(std::filesystem::is_regular_file(
            out / folder /
            report::subjectPageName(report::SubjectKind::User, pseudonyms.of("meier"))));
    }
    const std::string march = testing::fileBytes(out / "vqrlog-2004-03.html");
    const std::string april = testing::fileBytes(out / "vqrlog-2004-04.html");
    const std::string year = testing::fileBytes(out / "vqrlog-2004.html");
    for (const auto* page : {&march, &april, &year})
        EXPECT_NE(page->find(pseudonyms.of("meier")), std::string::npos);
    EXPECT_NE(march.find("id=\"pseudonyms\""), std::string::npos);
}

// A setting refused writes nothing: not a page, not a folder.
TEST_P(PageSettingsReportTest, RefusedSettingWritesNothing) {
    if (!m_backend) return;
    const auto settingsFile =
        m_dir.write("vqrlog.ini", "[VQRLOG]\nPseudonyms=ja\nPseudonymKey=missing.key\n");
    for (const bool optionWins : {false, true}) {
        SCOPED_TRACE(optionWins ? "--top-rows 0 over a good file" : "key file missing");
        report::ReportRequest request;
        request.db = m_location;
        request.settingsFile = settingsFile.string();
        request.month = 3;
        request.year = 2004;
        request.outDir = (m_dir / "out").string();
        if (optionWins) {
            request.pages.pseudonyms = "nein";
            request.pages.topRows = "0";
        }
        std::FILE* err = std::tmpfile();
        EXPECT_EQ(report::writeReport(request, {nullptr, err}), kExitRefused);
        std::rewind(err);
        std::string said;
        for (int c = std::fgetc(err); c != EOF; c = std::fgetc(err))
            said.push_back(static_cast<char>(c));
        std::fclose(err);
        EXPECT_NE(said.find(optionWins ? "TopRows=0" : "Schlüsseldatei der Pseudonyme"),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find(optionWins ? "" : (m_dir / "missing.key").string()), std::string::npos)
            << "a key named beside the settings file";
        EXPECT_FALSE(std::filesystem::exists(m_dir / "out"));
    }
}

}  // namespace
}  // namespace vqrlog
