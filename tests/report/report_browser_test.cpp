// The pages in a real browser. Headless Chromium renders the fixture month's report to a PNG
// and dumps the DOM it built: the page must draw (not blank), hold its title and day chart,
// build no element from the logs' markup, and make the browser log nothing: a blocked image,
// a script or a Content-Security-Policy violation would show as a console line.
// The year page, as vqrlog-report --year --out-dir writes it, is laid out at a desktop's and a
// phone's width: it must fit the phone's screen, apply its styles under its own policy, and
// its links must open the month pages written beside it.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QColor>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "report/html_page.h"
#include "report/report_fixture.h"
#include "report/year_page.h"

namespace vqrlog {
namespace {

using testing::BackendKind;

std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string chromium() {
    const char* given = std::getenv("VQRLOG_CHROMIUM");
    return given && *given ? given : "/usr/bin/chromium";
}

// Headless Chromium on one page. Every run starts with a profile folder of its own, so
// nothing is remembered between runs.
class Browser {
  public:
    explicit Browser(std::filesystem::path workDir) : m_workDir(std::move(workDir)) {}

    // Skips the test, or fails it on CI, when the browser is not installed; true if it is.
    static bool present() {
        if (std::filesystem::exists(chromium())) return true;
        if (std::getenv("CI"))
            ADD_FAILURE() << chromium() << " missing (scripts/install-deps.sh)";
        else
            GTEST_LOG_(INFO) << chromium() << " missing (scripts/install-deps.sh installs it)";
        return false;
    }

    // Runs the browser on `page` with `mode`, standard output into `out`; gives its exit
    // status, and standard error in log().
    int run(const std::filesystem::path& page, const std::string& mode,
            const std::filesystem::path& out, const std::string& windowSize = "1200,1600") {
        const auto profile = m_workDir / fmt::format("profile-{}", ++m_runs);
        std::filesystem::create_directory(profile);
        const auto log = m_workDir / "browser.log";
        const std::string command = fmt::format(
            "timeout 120 '{}' --headless --no-sandbox --disable-gpu --disable-quic "
            "--no-first-run --disable-background-networking --disable-component-update "
            "--disable-sync --user-data-dir='{}' --enable-logging=stderr --v=0 "
            "--window-size={} {} 'file://{}' >'{}' 2>'{}'",
            chromium(), profile.string(), windowSize, mode, page.string(), out.string(),
            log.string());
        const int status = std::system(command.c_str());
        m_log = contentOf(log);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& log() const { return m_log; }

    // Lines in which a page spoke to the browser's console: errors, blocked loads.
    std::string consoleLines() const {
        std::istringstream lines(m_log);
        std::string line, found;
        while (std::getline(lines, line))
            if (line.find(":CONSOLE") != std::string::npos) found += line + "\n";
        return found;
    }

  private:
    std::filesystem::path m_workDir;
    std::string m_log;
    int m_runs = 0;
};

class ReportBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!Browser::present()) GTEST_SKIP();
        const auto location = testing::createTestDatabase(m_dir);
        testing::importFixtureMonth(m_dir, location);
        std::ofstream(m_page, std::ios::binary) << testing::reportPage(location);
    }

    testing::TempDir m_dir;
    std::filesystem::path m_page = m_dir / "report.html";
    Browser m_browser{m_dir.path()};
};

TEST_F(ReportBrowserTest, RendersToAPictureThatIsNotBlank) {
    const auto png = m_dir / "report.png";
    ASSERT_EQ(
        m_browser.run(m_page, fmt::format("--screenshot='{}'", png.string()), m_dir / "stdout"), 0)
        << m_browser.log();
    EXPECT_EQ(m_browser.consoleLines(), "");

    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(png.string()))) << png;
    ASSERT_EQ(image.width(), 1200);
    ASSERT_EQ(image.height(), 1600);
    std::int64_t white = 0, header = 0, bars = 0;
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            colours.insert(c.rgb());
            if (c.red() > 245 && c.green() > 245 && c.blue() > 245) ++white;
            if (c == QColor("#1f4e79")) ++header;  // the title's band
            if (c == QColor("#2f6fad")) ++bars;    // the charts' bars
        }
    }
    const std::int64_t all = (image.width() / 2) * (image.height() / 2);
    EXPECT_LT(white, all * 95 / 100) << "mostly white";
    EXPECT_GT(header, all / 50) << "no title band";
    EXPECT_GT(bars, all / 200) << "no bars";
    EXPECT_GT(colours.size(), 20u) << "too few colours for text and charts";
}

TEST_F(ReportBrowserTest, BuildsTitleAndDayChartAndNothingFromTheLogsMarkup) {
    const auto dom = m_dir / "dom.html";
    ASSERT_EQ(m_browser.run(m_page, "--dump-dom", dom), 0) << m_browser.log();
    EXPECT_EQ(m_browser.consoleLines(), "");
    const std::string text = contentOf(dom);
    EXPECT_NE(text.find("<title>Proxy-Bericht März 2004</title>"), std::string::npos);
    const auto chart = text.find("id=\"chart-access-days\"");
    ASSERT_NE(chart, std::string::npos);
    const std::string svg = text.substr(chart, text.find("</svg>", chart) - chart);
    const std::regex bar("<rect class=\"b\"");
    EXPECT_EQ(
        std::distance(std::sregex_iterator(svg.begin(), svg.end(), bar), std::sregex_iterator()),
        31);
    for (const char* element : {"<script", "<img", "<svg/", "<b>host"})
        EXPECT_EQ(text.find(element), std::string::npos) << element;
}

// The year page and the month pages beside it, written by the program into a folder, and a
// page of the test's own that holds the year page in two frames, one as wide as a desktop's
// window and one as narrow as a small phone's screen, and two months' pages as narrow, one of
// them with its changes against the month before, and the folder's index at both widths.
// Its script measures the frames' layout once they are loaded, opens every link of the year
// page, and writes what it found as "what: value" lines into its own DOM, which the browser
// dumps. The pages keep their own policy: only the test's page runs a script, and the browser
// is told to let file pages read one another.
constexpr std::string_view kMeasuringPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<iframe id="desktop" src="out/vqrlog-2004.html" style="width:1200px;height:900px"></iframe>
<iframe id="phone" src="out/vqrlog-2004.html" style="width:320px;height:640px"></iframe>
<iframe id="month-phone" src="out/vqrlog-2004-03.html" style="width:320px;height:640px"></iframe>
<iframe id="change-phone" src="out/vqrlog-2004-04.html" style="width:320px;height:640px"></iframe>
<iframe id="user-desktop" src="out/vqrlog-2004-03/benutzer-meier.html" style="width:1200px;height:900px"></iframe>
<iframe id="user-phone" src="out/vqrlog-2004-03/benutzer-meier.html" style="width:320px;height:640px"></iframe>
<iframe id="markup-user-phone" src="out/vqrlog-2004-03/benutzer-_3cscript_3ealert_281_29_3c_2fscript_3e.html" style="width:320px;height:640px"></iframe>
<iframe id="hosts-phone" src="out/vqrlog-2004-03/rechner.html" style="width:320px;height:640px"></iframe>
<iframe id="index-desktop" src="out/index.html" style="width:1200px;height:900px"></iframe>
<iframe id="index-phone" src="out/index.html" style="width:320px;height:640px"></iframe>
<pre id="result"></pre>
<script>
const found = [];
const say = (what, value) => found.push(what + ": " + value);
const name = el => el.tagName.toLowerCase() + (el.id ? "#" + el.id : "") +
                   (el.getAttribute("class") ? "." + el.getAttribute("class") : "");
// Elements reaching beyond the frame's width, unless they lie in a box of class "scroll"
// that itself fits and scrolls them.
function sticking(doc, width) {
  const out = [];
  for (const el of doc.body.querySelectorAll("*")) {
    const box = el.getBoundingClientRect();
    const fits = b => b.left >= -0.5 && b.right <= width + 0.5;
    if ((box.width === 0 && box.height === 0) || fits(box)) continue;
    const scroller = el.parentElement && el.parentElement.closest(".scroll");
    if (scroller && fits(scroller.getBoundingClientRect()) &&
        getComputedStyle(scroller).overflowX !== "visible") continue;
    out.push(name(el));
  }
  return out;
}
function layout(id) {
  const frame = document.getElementById(id);
  const doc = frame.contentDocument;
  const width = doc.documentElement.clientWidth;
  const pageWidth = doc.documentElement.scrollWidth;
  say(id + " overflow", pageWidth > width ? pageWidth + " px in " + width : "none");
  say(id + " sticking out", sticking(doc, width).slice(0, 8).join(" ") || "none");
  say(id + " header colour",
      frame.contentWindow.getComputedStyle(doc.querySelector("header")).backgroundColor);
  const months = doc.querySelector("#monate > .scroll");
  if (!months) return;
  const column = months.getBoundingClientRect().width;
  const narrowest = Math.min(...[...doc.querySelectorAll("svg.chart")].map(
                                 svg => svg.getBoundingClientRect().width));
  say(id + " charts", narrowest >= column * 0.9 ? "full width" : "side by side");
}
// Opens each link in `selector` on the page in frame `id`: every one must open a page of the
// report (a user's, a host's, a month's), and there must be some.
async function pageLinks(id, selector) {
  const doc = document.getElementById(id).contentDocument;
  const anchors = [...doc.querySelectorAll(selector + " a[href]")].filter(
      a => !a.getAttribute("href").startsWith("#"));
  let opened = 0;
  for (const a of anchors) {
    const frame = document.createElement("iframe");
    const loaded = new Promise(done => frame.addEventListener("load", done, {once: true}));
    frame.src = a.href;
    document.body.appendChild(frame);
    await loaded;
    try {
      if (/^(Benutzer|Client-Rechner|Proxy-Bericht) /.test(frame.contentDocument.title)) ++opened;
    } catch (e) {}
    frame.remove();
  }
  say(id + " " + selector + " links",
      anchors.length > 0 && opened === anchors.length ? "all open" : opened + " of " + anchors.length);
}
async function links() {
  const doc = document.getElementById("desktop").contentDocument;
  for (const a of doc.querySelectorAll("a[href]")) {
    const href = a.getAttribute("href");
    if (href.startsWith("#")) {
      say("anchor " + href, doc.getElementById(href.slice(1)) ? "found" : "missing");
      continue;
    }
    const frame = document.createElement("iframe");
    const loaded = new Promise(done => frame.addEventListener("load", done, {once: true}));
    frame.src = a.href;
    document.body.appendChild(frame);
    await loaded;
    let title;
    try { title = frame.contentDocument.title; } catch (e) { title = "not readable"; }
    say("link " + href, title);
  }
}
window.addEventListener("load", async () => {
  try {
    layout("desktop");
    layout("phone");
    layout("month-phone");
    layout("change-phone");
    for (const id of ["user-desktop", "user-phone", "markup-user-phone", "hosts-phone",
                      "index-desktop", "index-phone"])
      layout(id);
    await links();
    await pageLinks("month-phone", "#top-users");
    await pageLinks("hosts-phone", "#hosts");
    await pageLinks("hosts-phone", "nav");
    await pageLinks("user-phone", "nav");
    await pageLinks("index-phone", "main");  // each month's page and the year's
  } catch (e) {
    say("script error", e);
  }
  document.getElementById("result").textContent = found.join("\n");
});
</script></body></html>
)";

// The "what: value" lines of the measuring page's result, from the browser's dump.
std::vector<std::string> resultLines(const std::string& dom) {
    const auto start = dom.find("<pre id=\"result\">");
    const auto end = dom.find("</pre>", start);
    std::vector<std::string> lines;
    if (start == std::string::npos || end == std::string::npos) return lines;
    std::istringstream text(dom.substr(start + 17, end - start - 17));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

class YearPageBrowserTest : public ::testing::TestWithParam<BackendKind> {
  protected:
    void SetUp() override {
        if (!Browser::present()) GTEST_SKIP();
        m_backend = testing::makeTestBackend(GetParam(), m_dir);
        if (!m_backend) return;
        const auto location = m_backend->createDatabase();
        testing::importFixtureMonth(m_dir, location);
        // Two more months, so that the year page links three of its twelve and shows months
        // never imported between them, and April's page its changes against March.
        testing::importGeneratedMonth(m_dir, location, 4, testing::kFixtureYear, 500);
        testing::importGeneratedMonth(m_dir, location, 7, testing::kFixtureYear, 500);

        const std::string command =
            fmt::format("cd '{}' && '{}' --db '{}' --year 2004 --out-dir out >report.log 2>&1",
                        m_dir.path().string(), VQRLOG_REPORT_EXE, location);
        ASSERT_EQ(std::system(command.c_str()), 0) << contentOf(m_dir / "report.log");
        m_dir.write("measure.html", std::string(kMeasuringPage));
    }

    testing::TempDir m_dir;
    std::unique_ptr<testing::TestBackend> m_backend;
    Browser m_browser{m_dir.path()};
};

INSTANTIATE_TEST_SUITE_P(Backends, YearPageBrowserTest, ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

TEST_P(YearPageBrowserTest, FitsDesktopAndPhoneAndLinksTheMonthPagesBesideIt) {
    if (!m_backend) return;
    const auto dom = m_dir / "dom.html";
    ASSERT_EQ(m_browser.run(m_dir / "measure.html",
                            "--allow-file-access-from-files --virtual-time-budget=20000 --dump-dom",
                            dom, "1600,1000"),
              0)
        << m_browser.log();
    EXPECT_EQ(m_browser.consoleLines(), "");
    const std::vector<std::string> expected = {
        "desktop overflow: none",
        "desktop sticking out: none",
        "desktop header colour: rgb(31, 78, 121)",  // the style sheet applied
        "desktop charts: side by side",
        "phone overflow: none",
        "phone sticking out: none",
        "phone header colour: rgb(31, 78, 121)",
        "phone charts: full width",
        "month-phone overflow: none",  // the month page beside it holds to the same rules
        "month-phone sticking out: none",
        "month-phone header colour: rgb(31, 78, 121)",
        "change-phone overflow: none",  // a month with its changes against the month before
        "change-phone sticking out: none",
        "change-phone header colour: rgb(31, 78, 121)",
        "user-desktop overflow: none",  // a user's page beside the month page, the same
        "user-desktop sticking out: none",
        "user-desktop header colour: rgb(31, 78, 121)",
        "user-phone overflow: none",
        "user-phone sticking out: none",
        "user-phone header colour: rgb(31, 78, 121)",
        "markup-user-phone overflow: none",  // the page of the user whose name is markup
        "markup-user-phone sticking out: none",
        "markup-user-phone header colour: rgb(31, 78, 121)",
        "hosts-phone overflow: none",  // the hosts of requests without a user
        "hosts-phone sticking out: none",
        "hosts-phone header colour: rgb(31, 78, 121)",
        "index-desktop overflow: none",  // the index of the folder, under the same rules
        "index-desktop sticking out: none",
        "index-desktop header colour: rgb(31, 78, 121)",
        "index-phone overflow: none",
        "index-phone sticking out: none",
        "index-phone header colour: rgb(31, 78, 121)",
        "anchor #ueberblick: found",
        "anchor #monate: found",
        "anchor #benutzer: found",
        "anchor #sites: found",
        "link vqrlog-2004-03.html: Proxy-Bericht März 2004",
        "link vqrlog-2004-04.html: Proxy-Bericht April 2004",
        "link vqrlog-2004-07.html: Proxy-Bericht Juli 2004",
        "month-phone #top-users links: all open",  // each user's page, and the page of hosts
        "hosts-phone #hosts links: all open",
        "hosts-phone nav links: all open",
        "user-phone nav links: all open",  // back to the month page
        "index-phone main links: all open",
    };
    EXPECT_EQ(resultLines(contentOf(dom)), expected) << m_browser.log();
}

// The pages with their widest figures (bytes as wide as they get, "999.4 MB", in every cell and
// chart). The year page's tables take a desktop window's width of 1280 px and fit it; in a
// narrower window its rankings scroll in their box, with a shadow at the edge that says so. The
// month page keeps its column. On a phone of 390 px, as on a desktop, every chart's texts are
// readable (9 px or more), none cut off at the chart's edge and none over another.
constexpr std::string_view kWideMeasuringPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<iframe id="year-1280" src="year.html" style="width:1280px;height:900px"></iframe>
<iframe id="year-900" src="year.html" style="width:900px;height:900px"></iframe>
<iframe id="month-1280" src="month.html" style="width:1280px;height:900px"></iframe>
<iframe id="month-390" src="month.html" style="width:390px;height:844px"></iframe>
<iframe id="year-390" src="year.html" style="width:390px;height:844px"></iframe>
<pre id="result"></pre>
<script>
const found = [];
const say = (what, value) => found.push(what + ": " + value);
function tables(id) {
  const doc = document.getElementById(id).contentDocument;
  for (const box of doc.querySelectorAll(".scroll")) {
    const table = box.querySelector("table");
    const scrolls = box.scrollWidth > box.clientWidth + 1;
    const cue = getComputedStyle(box).backgroundImage.includes("gradient");
    say(id + " " + table.id, (scrolls ? "scrolls" : "fits") + (cue ? ", with a cue" : ""));
  }
}
function chartTexts(id) {
  const doc = document.getElementById(id).contentDocument;
  let smallest = Infinity;
  const cut = [], overlapping = [];
  for (const svg of doc.querySelectorAll("svg.chart")) {
    const edge = svg.getBoundingClientRect();
    const boxes = [];
    for (const text of svg.querySelectorAll("text")) {
      if (getComputedStyle(text).display === "none") continue;
      const size = parseFloat(getComputedStyle(text).fontSize) * text.getScreenCTM().a;
      smallest = Math.min(smallest, size);
      const box = text.getBoundingClientRect();
      if (box.left < edge.left - 0.5 || box.right > edge.right + 0.5) cut.push(svg.id + " " + text.textContent);
      boxes.push(box);
    }
    for (const a of boxes)
      for (const b of boxes)
        if (a !== b && a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
          overlapping.push(svg.id);
  }
  say(id + " chart texts", smallest >= 9 ? "readable" : "too small: " + smallest.toFixed(1) + " px");
  say(id + " chart texts cut off", cut.slice(0, 4).join(", ") || "none");
  say(id + " chart texts overlapping", [...new Set(overlapping)].join(", ") || "none");
}
// The group tables of the alias file, and whether they push the page wider than the window.
function groupTables(id) {
  const doc = document.getElementById(id).contentDocument;
  say(id + " group tables", doc.querySelectorAll("table[id^=group]").length);
  const page = doc.documentElement;
  say(id + " page overflow", page.scrollWidth > page.clientWidth + 1 ? page.scrollWidth + " px" : "none");
}
window.addEventListener("load", () => {
  try {
    for (const id of ["month-1280", "month-390"]) groupTables(id);
    tables("year-1280");
    tables("year-900");
    for (const id of ["month-1280", "month-390", "year-1280", "year-390"]) chartTexts(id);
    const main = document.getElementById("month-1280").contentDocument.querySelector("main");
    say("month-1280 column", main.getBoundingClientRect().width <= 66 * 16 ? "as before" : "wider");
  } catch (e) {
    say("script error", e);
  }
  document.getElementById("result").textContent = found.join("\n");
});
</script></body></html>
)";

TEST(PageLayoutBrowserTest, WideTablesFitADesktopAndChartTextsAreReadableOnAPhone) {
    testing::TempDir dir;
    Browser browser{dir.path()};
    if (!Browser::present()) GTEST_SKIP();
    constexpr std::int64_t kWidest = 1'048'000'000;  // "999.4 MB", the widest bytes get
    report::YearReport year;
    year.year = 2005;
    year.imported.fill(true);
    for (auto& m : year.months)
        m = {{999'999, kWidest}, {999'999, kWidest}, 999, {999'999, kWidest}, 0, 999'999, 999'999};
    year.whole = {{9'999'999, 12 * kWidest},
                  {9'999'999, 12 * kWidest},
                  999,
                  {9'999'999, 12 * kWidest},
                  0,
                  9'999'999,
                  9'999'999};
    for (auto* ranking : {&year.users, &year.sites}) {
        for (int i = 1; i <= 20; ++i) {
            report::YearRanked row{fmt::format("benutzer.nr{:02}", i), {999'999, 12 * kWidest}, {}};
            row.months.fill({99'999, kWidest});
            ranking->push_back(row);
        }
    }
    year.usersDistinct = year.sitesDistinct = 20;
    dir.write("year.html", report::renderYearPage(year, {}));
    report::MonthReport month;
    month.month = 3;
    month.year = 2005;
    month.days = 31;
    month.accessPerDay.assign(31, {999'999, kWidest});
    month.userEventsPerDay.assign(31, 999'999);
    month.connectionsPerDay.assign(31, {999'999, kWidest});
    month.errorsPerDay.assign(31, 999'999);
    month.accessPerHour.fill({999'999, kWidest});
    // The alias file's groups, a long display name among their members: their tables too must
    // hold the page's column.
    for (const char* name : {"Verkauf", "Geschäftsleitung und Stab"}) {
        report::Group group{name, {999'999, kWidest}, {}, 30};
        for (int i = 1; i <= 20; ++i)
            group.members.push_back(
                {i % 2 == 0 ? report::SubjectKind::User : report::SubjectKind::Host,
                 {fmt::format("benutzer.nr{:02}", i), 999'999, kWidest,
                  i == 1 ? "Anna-Barbara Müller-Lüdenscheidt" : ""}});
        month.groups.push_back(std::move(group));
    }
    dir.write("month.html", report::renderPage(month, true));
    dir.write("measure.html", std::string(kWideMeasuringPage));

    const auto dom = dir.path() / "dom.html";
    ASSERT_EQ(browser.run(dir.path() / "measure.html",
                          "--allow-file-access-from-files --virtual-time-budget=20000 --dump-dom",
                          dom, "1600,1000"),
              0)
        << browser.log();
    EXPECT_EQ(browser.consoleLines(), "");
    const std::vector<std::string> expected = {
        "month-1280 group tables: 3",  // the groups, and a table per group
        "month-1280 page overflow: none",
        "month-390 group tables: 3",
        "month-390 page overflow: none",
        "year-1280 months: fits",
        "year-1280 top-users: fits, with a cue",
        "year-1280 top-sites: fits, with a cue",
        "year-900 months: fits",
        "year-900 top-users: scrolls, with a cue",
        "year-900 top-sites: scrolls, with a cue",
        "month-1280 chart texts: readable",
        "month-1280 chart texts cut off: none",
        "month-1280 chart texts overlapping: none",
        "month-390 chart texts: readable",
        "month-390 chart texts cut off: none",
        "month-390 chart texts overlapping: none",
        "year-1280 chart texts: readable",
        "year-1280 chart texts cut off: none",
        "year-1280 chart texts overlapping: none",
        "year-390 chart texts: readable",
        "year-390 chart texts cut off: none",
        "year-390 chart texts overlapping: none",
        "month-1280 column: as before",
    };
    EXPECT_EQ(resultLines(contentOf(dom)), expected) << browser.log();
}

}  // namespace
}  // namespace vqrlog
