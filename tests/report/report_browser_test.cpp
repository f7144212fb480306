// The page in a real browser: headless Chromium renders the fixture month's report to a PNG
// and dumps the DOM it built. The page must draw (not blank), hold its title and day chart,
// build no element from the logs' markup, and make the browser log nothing: a blocked image,
// a script or a Content-Security-Policy violation would show as a console line.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QColor>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "report/report_fixture.h"

namespace vqrlog {
namespace {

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

class ReportBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(chromium())) {
            if (std::getenv("CI")) FAIL() << chromium() << " missing (scripts/install-deps.sh)";
            GTEST_SKIP() << chromium() << " missing (scripts/install-deps.sh installs it)";
        }
        const auto location = testing::createTestDatabase(m_dir);
        testing::importFixtureMonth(m_dir, location);
        std::ofstream(m_page, std::ios::binary) << testing::reportPage(location);
    }

    // Runs the browser on the page with `mode`; gives its exit status, and standard error in
    // m_log. Every run starts with a profile folder of its own, so nothing is remembered.
    int browse(const std::string& mode, const std::filesystem::path& out) {
        const auto profile = m_dir / fmt::format("profile-{}", ++m_runs);
        std::filesystem::create_directory(profile);
        const auto log = m_dir / "browser.log";
        const std::string command = fmt::format(
            "timeout 120 '{}' --headless --no-sandbox --disable-gpu --disable-quic "
            "--no-first-run --disable-background-networking --disable-component-update "
            "--disable-sync --user-data-dir='{}' --enable-logging=stderr --v=0 "
            "--window-size=1200,1600 {} 'file://{}' >'{}' 2>'{}'",
            chromium(), profile.string(), mode, m_page.string(), out.string(), log.string());
        const int status = std::system(command.c_str());
        m_log = contentOf(log);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Lines in which the page spoke to the browser's console: errors, blocked loads.
    std::string consoleLines() const {
        std::istringstream lines(m_log);
        std::string line, found;
        while (std::getline(lines, line))
            if (line.find(":CONSOLE") != std::string::npos) found += line + "\n";
        return found;
    }

    testing::TempDir m_dir;
    std::filesystem::path m_page = m_dir / "report.html";
    std::string m_log;
    int m_runs = 0;
};

TEST_F(ReportBrowserTest, RendersToAPictureThatIsNotBlank) {
    const auto png = m_dir / "report.png";
    ASSERT_EQ(browse(fmt::format("--screenshot='{}'", png.string()), m_dir / "stdout"), 0)
        << m_log;
    EXPECT_EQ(consoleLines(), "");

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
    ASSERT_EQ(browse("--dump-dom", dom), 0) << m_log;
    EXPECT_EQ(consoleLines(), "");
    const std::string text = contentOf(dom);
    EXPECT_NE(text.find("<title>Proxy-Bericht März 2004</title>"), std::string::npos);
    const auto chart = text.find("id=\"chart-access-days\"");
    ASSERT_NE(chart, std::string::npos);
    const std::string svg = text.substr(chart, text.find("</svg>", chart) - chart);
    const std::regex bar("<rect class=\"b\"");
    EXPECT_EQ(std::distance(std::sregex_iterator(svg.begin(), svg.end(), bar),
                            std::sregex_iterator()),
              31);
    for (const char* element : {"<script", "<img", "<svg/", "<b>host"})
        EXPECT_EQ(text.find(element), std::string::npos) << element;
}

}  // namespace
}  // namespace vqrlog
