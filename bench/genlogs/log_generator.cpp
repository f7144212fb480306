/*
 * Writes synthetic proxy logs for one month, with access, user, connection and error lines that
 * are reproducible from a seed. generateMonth divides the wanted lines among the kinds, then among
 * a monthly file and the daily files, and writeAccessLog makes a single access log; both hand each
 * file to writeLogFile. That function picks a time for each line and lets the kind's entry in
 * kLineMakers format it into the buffer of a LogFile, which passes large blocks to the disk. The
 * draws of a file come from one seeded Rng, so adding, removing or reordering a draw changes the
 * lines that follow it.
 */
#include "log_generator.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/datetime.h"
#include "base/log_file_names.h"
#include "base/log_kind.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace vqrlog::genlogs {

namespace {

namespace fs = std::filesystem;
using Buffer = fmt::memory_buffer;

// A month is treated as whole days of this length, without clock changes, in line with the fixed
// zone of the access log.
constexpr std::int64_t kSecondsPerDay = 86400;

// splitmix64: small, fast, and the same sequence with every compiler and library, which the
// std distributions do not promise.
class Rng {
  public:
    // The first next() scrambles the seed before the stream is mixed in. Multiplying by an odd
    // constant modulo 2^64 maps different streams to different values, so with one seed no two
    // streams start from the same state.
    Rng(std::uint64_t seed, std::uint64_t stream) : m_state(seed) {
        // Each file draws from its own stream, so one file's content does not depend on how
        // many lines the files before it had.
        m_state = next() ^ (stream * 0xD1B54A32D192ED03ULL);
        next();
    }

    // The state moves on by a fixed odd step, so it takes 2^64 values before it repeats, and the
    // shifts and multiplications only mix a copy of it. Overflow is intended: unsigned arithmetic
    // wraps by definition.
    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // The modulo bias is far below anything a sample log could show.
    std::int64_t below(std::int64_t n) {
        // n must be positive, as zero would divide by zero. The result lies in 0 to n - 1.
        return static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(n));
    }
    // Both ends are included: between(1, 7) is 1 + below(7), which gives 1 to 7.
    std::int64_t between(std::int64_t lo, std::int64_t hi) { return lo + below(hi - lo + 1); }
    // percent(30) is true for the draws 0 to 29. It uses up one draw whatever the outcome.
    bool percent(int p) { return below(100) < p; }

    // The draw is taken modulo the table's length, so adding an entry to a table changes the
    // output for existing seeds.
    template <typename T, std::size_t N>
    const T& pick(const std::array<T, N>& items) {
        return items[static_cast<std::size_t>(below(static_cast<std::int64_t>(N)))];
    }

    // Items are {weight, ...} structs.
    template <typename T, std::size_t N>
    const T& pickWeighted(const std::array<T, N>& items) {
        // The weights are summed here and need not add up to 100. With kMethods a draw of 90 is
        // not below 85, leaves 5, and 5 is below POST's 8, so POST is picked.
        int total = 0;
        for (const auto& item : items) total += item.weight;
        auto r = below(total);
        for (const auto& item : items) {
            if (r < item.weight) return item;
            r -= item.weight;
        }
        // The loop returns for any r below the total of positive weights; this line only gives the
        // path after the loop a result.
        return items.back();
    }

  private:
    // The whole state is this one number, so copying an Rng forks the sequence: the copy repeats
    // the original's draws without moving the original on. sliceOrder depends on this.
    std::uint64_t m_state;
};

// ---- the pieces lines are made of -------------------------------------------------------

constexpr std::array<std::string_view, 36> kClientHosts = {"10.1.2.3",
                                                           "10.1.2.17",
                                                           "10.1.2.45",
                                                           "10.1.3.8",
                                                           "10.1.3.91",
                                                           "10.1.4.12",
                                                           "10.1.4.200",
                                                           "10.1.5.33",
                                                           "10.1.7.150",
                                                           "10.2.0.14",
                                                           "10.2.0.77",
                                                           "10.2.1.5",
                                                           "10.2.1.129",
                                                           "10.2.9.4",
                                                           "172.16.0.21",
                                                           "172.16.0.88",
                                                           "172.16.4.3",
                                                           "192.168.10.5",
                                                           "192.168.10.66",
                                                           "192.168.20.240",
                                                           "pc-buch-07.example.ch",
                                                           "pc-buch-12.example.ch",
                                                           "pc-buch-15.example.ch",
                                                           "nb-verkauf-03.example.ch",
                                                           "nb-verkauf-11.example.ch",
                                                           "pc-lager-01.example.ch",
                                                           "pc-lager-04.example.ch",
                                                           "pc-empfang.example.ch",
                                                           "pc-gl-01.example.ch",
                                                           "nb-aussendienst-2.example.ch",
                                                           "pc-it-05.example.ch",
                                                           "pc-it-06.example.ch",
                                                           "srv-mail.example.ch",
                                                           "srv-files.example.ch",
                                                           "term-01.example.ch",
                                                           "term-02.example.ch"};

// The length is part of the type. With fewer names than it states, the remaining entries would be
// empty and pick could write a line without a user.
constexpr std::array<std::string_view, 50> kUsers = {
    "mueller",     "meier",    "schmid",        "keller", "weber",    "huber",      "schneider",
    "meyer",       "steiner",  "fischer",       "gerber", "brunner",  "baumann",    "frei",
    "zimmermann",  "moser",    "widmer",        "wyss",   "graf",     "roth",       "suter",
    "baumgartner", "bachmann", "studer",        "bucher", "berger",   "kaufmann",   "hofmann",
    "buehler",     "marti",    "sutter",        "kunz",   "lehmann",  "egli",       "bosshard",
    "hess",        "frey",     "ammann",        "wenger", "schuerch", "zbinden",    "kuhn",
    "vogel",       "jaeggi",   "administrator", "backup", "gast",     "praktikant", "lager",
    "empfang"};

constexpr std::array<std::string_view, 16> kDomains = {
    "www.example.com",     "www.example.ch",    "www.example.org",    "news.example.net",
    "shop.example.de",     "cdn.example.com",   "images.example.ch",  "ftp.example.org",
    "intranet.example.ch", "www.example.co.uk", "search.example.com", "mail.example.ch",
    "ads.example.net",     "www.example.at",    "static.example.org", "forum.example.de"};

constexpr std::array<std::string_view, 32> kPathWords = {
    "index",  "news",    "sport",   "wirtschaft", "produkte", "images",   "css",     "js",
    "archiv", "2004",    "kontakt", "suche",      "artikel",  "download", "support", "de",
    "en",     "static",  "media",   "forum",      "thread",   "user",     "profile", "katalog",
    "inland", "ausland", "wetter",  "banner",     "lib",      "v2",       "cgi-bin", "docs"};

// The last entry ends a URL like a folder instead of a file.
constexpr std::array<std::string_view, 12> kExtensions = {
    ".html", ".htm", ".gif", ".jpg", ".png", ".css", ".js", ".asp", ".php", ".pdf", ".zip", "/"};

constexpr std::array<std::string_view, 10> kQueryKeys = {
    "id", "x", "lang", "page", "q", "sid", "ref", "utm_source", "session", "cat"};

struct Method {
    int weight;
    std::string_view name;
};
// putAccessLine compares with the names CONNECT and HEAD to give those lines their special form,
// so a changed spelling here must be changed there too.
constexpr std::array<Method, 4> kMethods = {
    {{85, "GET"}, {8, "POST"}, {4, "CONNECT"}, {3, "HEAD"}}};

struct Status {
    int weight;
    int code;
};
// These weights add up to 101, which pickWeighted allows: 200 comes up in 64 of 101 draws. CONNECT
// lines do not use this table.
constexpr std::array<Status, 9> kStatuses = {
    {{64, 200}, {15, 304}, {7, 302}, {8, 404}, {2, 403}, {1, 301}, {2, 500}, {1, 502}, {1, 503}}};

struct CacheFlag {
    int weight;
    std::string_view text;
};
constexpr std::array<CacheFlag, 3> kCacheFlags = {{{25, "Cached"}, {65, "Direct"}, {10, "-"}}};

struct UserFlag {
    int weight;
    std::string_view text;
};
// Some texts contain a blank, as "auth failed" does, which is why the flag can only stand at the
// end of the blank-separated user line.
constexpr std::array<UserFlag, 5> kUserFlags = {{{45, "login"},
                                                 {40, "logout"},
                                                 {8, "auth failed"},
                                                 {5, "session timeout"},
                                                 {2, "password expired"}}};

// Says which form of target putServer writes, so that protocols with the same kind of server, such
// as POP3 and SMTP, share a case.
enum class ServerKind { Web, SocksTarget, Ftp, Mail, Telnet };
struct Protocol {
    int weight;
    std::string_view name;
    int port;
    ServerKind server;
};
// The port is the usual one for the protocol; putConnectionLine replaces it by a random one in
// about a tenth of the lines.
constexpr std::array<Protocol, 7> kProtocols = {{{55, "HTTP", 8080, ServerKind::Web},
                                                 {20, "SOCKS5", 1080, ServerKind::SocksTarget},
                                                 {8, "FTP", 21, ServerKind::Ftp},
                                                 {5, "SOCKS4", 1080, ServerKind::SocksTarget},
                                                 {5, "POP3", 110, ServerKind::Mail},
                                                 {4, "SMTP", 25, ServerKind::Mail},
                                                 {3, "TELNET", 23, ServerKind::Telnet}}};

constexpr std::array<std::string_view, 6> kMappingNames = {"webproxy", "gateway", "mailmap",
                                                           "intranet", "ftpgate", "extern"};

// Addresses from the documentation ranges, so that no sample names a real server.
constexpr std::array<std::string_view, 8> kServerAddresses = {
    "192.0.2.17",  "192.0.2.200",   "198.51.100.4", "198.51.100.77",
    "203.0.113.9", "203.0.113.150", "192.0.2.33",   "198.51.100.250"};

// People browse in office hours: the weight of each hour of the day.
constexpr std::array<std::int64_t, 24> kHourWeights = {1, 1,  1,  1,  1,  2, 3, 6, 10, 12, 12, 11,
                                                       8, 10, 12, 12, 11, 9, 6, 4, 3,  2,  2,  1};
// Running sums of the weights, computed at compile time: entry h is the weight before hour h, and
// entry 24 is the day's total. Here starts[8] is 16, starts[9] is 26 and starts[24] is 141.
// officeHours searches this table, so a changed weight needs no other edit.
constexpr auto kHourStarts = [] {
    std::array<std::int64_t, 25> starts{};
    for (std::size_t h = 0; h < 24; ++h) starts[h + 1] = starts[h] + kHourWeights[h];
    return starts;
}();

// ---- writing --------------------------------------------------------------------------

void put(Buffer& out, std::string_view text) {
    out.append(text.data(), text.data() + text.size());
}

// format_int holds the digits in itself, so no string is allocated for each number.
void putNumber(Buffer& out, std::int64_t value) {
    const fmt::format_int digits(value);
    out.append(digits.data(), digits.data() + digits.size());
}

// Takes 0 to 99 and keeps the leading zero: 7 becomes 07. A value of 100 would give a character
// beyond the digit 9.
void put2(Buffer& out, int value) {
    out.push_back(static_cast<char>('0' + value / 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

// Splits 1998 into 19 and 98. It takes 0 to 9999, which checkedMonth ensures for years.
void put4(Buffer& out, int value) {
    put2(out, value / 100);
    put2(out, value % 100);
}

// A log file written through one large buffer: formatting into memory and writing big blocks
// is what makes millions of lines a matter of seconds, and the buffer's size bounds the
// memory whatever the line count.
class LogFile {
  public:
    explicit LogFile(fs::path path) : m_path(std::move(path)) {
        m_file = platform::openForWriting(platform::utf8FromPath(m_path));
        if (m_file == nullptr) fail("cannot create");
        // The buffer is flushed only at a line's end, so it runs past the mark by part of a line;
        // the extra 4096 bytes take that part without a reallocation.
        m_buffer.reserve(kFlushAt + 4096);
    }
    // Only closes the handle when an exception skipped close(). Text still in the buffer is
    // dropped and no error is reported, so a complete file needs the explicit close().
    ~LogFile() {
        if (m_file != nullptr) std::fclose(m_file);
    }
    // A copy would hold the same handle and close it a second time.
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    Buffer& out() { return m_buffer; }

    // The proxy ran on Windows.
    void endLine() {
        m_buffer.push_back('\r');
        m_buffer.push_back('\n');
        if (m_buffer.size() >= kFlushAt) flush();
    }

    // fclose can still fail here, for instance on a full disk, because it writes out what the C
    // library holds back. The handle is gone even then, so m_file is cleared before fail throws;
    // otherwise the destructor would close it again.
    void close() {
        flush();
        const int rc = std::fclose(m_file);
        m_file = nullptr;
        if (rc != 0) fail("cannot write");
    }

  private:
    static constexpr std::size_t kFlushAt = std::size_t{1} << 20;

    void flush() {
        if (m_buffer.size() == 0) return;
        if (std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file) != m_buffer.size())
            fail("cannot write");
        // clear() keeps the memory, so the next block fills the same allocation.
        m_buffer.clear();
    }

    // Builds the exception from errno, so it must be called before another library call can
    // overwrite that value.
    [[noreturn]] void fail(const char* what) const {
        throw std::system_error(errno, std::generic_category(),
                                fmt::format("{} {}", what, m_path.string()));
    }

    fs::path m_path;
    std::FILE* m_file = nullptr;
    Buffer m_buffer;
};

// The calendar facts the line writers share. Take it from checkedMonth, which checks the ranges
// and sets days to the month's real length.
struct Month {
    int year;
    int month;
    int days;
    std::int64_t users = 0;  // named users of the access and user logs; 0: the 50 of kUsers

    std::int64_t seconds() const { return days * kSecondsPerDay; }

    // Expects 0 to seconds() - 1. For 136945 the day is 136945 / 86400 + 1 = 2 and the rest is
    // 50545 seconds, which gives 14:02:25 on the 2nd.
    DateTime at(std::int64_t secondOfMonth) const {
        const auto second = static_cast<int>(secondOfMonth % kSecondsPerDay);
        return {year,
                month,
                static_cast<int>(secondOfMonth / kSecondsPerDay) + 1,
                second / 3600,
                second / 60 % 60,
                second % 60};
    }
};

// Moves an evenly spread second of the day into office hours. The mapping keeps the order,
// so lines drawn in time order stay in time order.
std::int64_t officeHours(std::int64_t secondOfMonth) {
    // The day is split off and added back unchanged, so a time never leaves its day. The daily
    // files rely on that.
    const auto day = secondOfMonth / kSecondsPerDay;
    // The day's share of weight that lies before this second, scaled by the day's length:
    // hour h covers [kHourStarts[h], kHourStarts[h + 1]) days' seconds.
    const auto weighted = secondOfMonth % kSecondsPerDay * kHourStarts[24];
    // The search ends inside the table, because weighted is always less than the day's total
    // weight times 86400.
    std::size_t hour = 0;
    while (weighted >= kHourStarts[hour + 1] * kSecondsPerDay) ++hour;
    // An hour of weight w covers w * 86400 weighted units, and dividing by w * 24 maps them to
    // 3600 seconds. Noon, second 43200, gives 43200 * 141 = 6091200; that lies in hour 13, which
    // starts at 69 * 86400 = 5961600, and the remaining 129600 / 240 = 540 seconds make it
    // 13:09:00.
    const auto inHour = (weighted - kHourStarts[hour] * kSecondsPerDay) / (kHourWeights[hour] * 24);
    return day * kSecondsPerDay + static_cast<std::int64_t>(hour) * 3600 + inHour;
}

// "14:02:25"
void putTime(Buffer& out, const DateTime& t) {
    put2(out, t.hour);
    out.push_back(':');
    put2(out, t.minute);
    out.push_back(':');
    put2(out, t.second);
}

// "28.03.1998 14:02:25": the leading timestamp of the user, connection and error logs.
void putStamp(Buffer& out, const DateTime& t) {
    put2(out, t.day);
    out.push_back('.');
    put2(out, t.month);
    out.push_back('.');
    put4(out, t.year);
    out.push_back(' ');
    putTime(out, t);
}

// The access log's date is day/month-name/year:time with the zone, "28/Mar/1998:14:02:25 +0100".
void putAccessStamp(Buffer& out, const DateTime& t) {
    static constexpr std::array<std::string_view, 12> names = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    put2(out, t.day);
    out.push_back('/');
    put(out, names[static_cast<std::size_t>(t.month - 1)]);
    out.push_back('/');
    put4(out, t.year);
    out.push_back(':');
    putTime(out, t);
    put(out, " +0100");
}

// Transfer sizes spread over orders of magnitude, as real traffic does.
std::int64_t byteCount(Rng& rng, std::int64_t max) {
    // Draws the number of digits first, so each order of magnitude is equally likely: with 3
    // digits the limit is 1000 and the size 0 to 999. Results above max become max itself. The
    // largest limit is 10,000,000, so a max of that size cuts nothing off.
    std::int64_t limit = 10;
    for (auto digits = rng.between(1, 7); digits > 1; --digits) limit *= 10;
    return std::min(rng.below(limit), max);
}

void putUrl(Buffer& out, Rng& rng) {
    // The buffer already holds the start of this line and earlier lines, so the URL's length is
    // counted from here.
    const auto start = out.size();
    const auto length = [&] { return static_cast<std::int64_t>(out.size() - start); };
    // Rolls 0 to 87 give 30 to 120 characters, where the sum of two draws favours middling
    // lengths; 88 to 97 give 121 to 255, and 98 and 99 give 256 to 400. The order of the two draws
    // in the sum does not matter, since the result is the same.
    const auto roll = rng.below(100);
    // Mostly 30-120 characters; a few beyond the 255 the database keeps.
    const std::int64_t target = roll < 88   ? 30 + rng.below(46) + rng.below(46)
                                : roll < 98 ? rng.between(121, 255)
                                            : rng.between(256, 400);

    put(out, rng.percent(4) ? "ftp://" : "http://");
    put(out, rng.pick(kDomains));
    // The path aims at 40 to 99 characters, or at the target if that is shorter; the query string
    // fills what is left. The loop writes at least one word, however short the target.
    const auto pathTarget = std::min(target, 40 + rng.below(60));
    do {
        out.push_back('/');
        put(out, rng.pick(kPathWords));
    } while (length() + 6 < pathTarget);
    put(out, rng.pick(kExtensions));
    // The shortest query, such as ?x=1, takes four characters. Without room for it the URL ends
    // with its extension.
    if (length() + 4 > target) return;

    out.push_back('?');
    bool first = true;
    while (length() < target) {
        if (!first) out.push_back('&');
        first = false;
        put(out, rng.pick(kQueryKeys));
        out.push_back('=');
        static constexpr std::string_view chars = "0123456789abcdefghijklmnopqrstuvwxyz";
        // The lower bound of 1 gives each key a value even when the key itself has used up the
        // room, so a URL can end slightly over its target. The upper bound is at least 1 too, as
        // std::clamp requires. With 3 characters left, at most 3 are written.
        const auto count = std::clamp<std::int64_t>(target - length(), 1, rng.between(1, 40));
        for (std::int64_t i = 0; i < count; ++i)
            out.push_back(chars[static_cast<std::size_t>(rng.below(chars.size()))]);
    }
}

// A user's name: one of kUsers, or of `month.users` numbered ones ("benutzer0042").
void putUserName(Buffer& out, Rng& rng, const Month& month) {
    // Also guards the draw below, which needs a positive count.
    if (month.users <= 0) {
        put(out, rng.pick(kUsers));
        return;
    }
    // Four digits are the minimum width, so number 12345 is written in full.
    put(out, fmt::format("benutzer{:04}", rng.below(month.users)));
}

// Writes host, user, bracketed time, quoted request, status, size and cache flag, without the line
// end, which LogFile::endLine adds. The URL takes a varying number of draws, so a line's content
// depends on the lines before it in the file.
void putAccessLine(Buffer& out, Rng& rng, const Month& month, const DateTime& t) {
    put(out, rng.pick(kClientHosts));
    put(out, " - ");
    if (rng.percent(30))
        put(out, "-");
    else
        putUserName(out, rng, month);
    put(out, " [");
    putAccessStamp(out, t);
    put(out, "] \"");

    const auto& method = rng.pickWeighted(kMethods);
    put(out, method.name);
    out.push_back(' ');
    // A CONNECT request names a host and port instead of a URL. Its status is fixed at 200 below,
    // without a draw.
    const bool tunnel = method.name == "CONNECT";
    if (tunnel) {
        put(out, rng.pick(kDomains));
        put(out, ":443");
    } else {
        putUrl(out, rng);
    }
    // Old clients sent HTTP/0.9 requests: method and URL only.
    if (!rng.percent(3)) put(out, rng.percent(40) ? " HTTP/1.0" : " HTTP/1.1");
    put(out, "\" ");

    const int status = tunnel ? 200 : rng.pickWeighted(kStatuses).code;
    putNumber(out, status);
    out.push_back(' ');
    // In HTTP, answers with status 304 and answers to HEAD carry no body, hence the size 0. Of the
    // others, 4 in 100 have a dash where the number would be, so a reader of the size must accept
    // both.
    if (status == 304 || method.name == "HEAD")
        out.push_back('0');
    else if (rng.percent(4))
        out.push_back('-');
    else
        putNumber(out, byteCount(rng, 5'000'000));
    out.push_back(' ');
    put(out, rng.pickWeighted(kCacheFlags).text);
}

void putUserLine(Buffer& out, Rng& rng, const Month& month, const DateTime& t) {
    putStamp(out, t);
    out.push_back(' ');
    put(out, rng.pick(kClientHosts));
    out.push_back(' ');
    putNumber(out, rng.between(1024, 65000));
    out.push_back(' ');
    putUserName(out, rng, month);
    out.push_back(' ');
    put(out, rng.pickWeighted(kUserFlags).text);
}

// Web, SOCKS and FTP targets carry a port, mail and telnet targets only a host, so the field comes
// in both forms. A new ServerKind needs a case here, or its field stays empty.
void putServer(Buffer& out, Rng& rng, ServerKind kind) {
    switch (kind) {
        case ServerKind::Web:
            put(out, rng.pick(kDomains));
            put(out, rng.percent(70) ? ":80" : ":443");
            return;
        case ServerKind::SocksTarget:
            put(out, rng.pick(kServerAddresses));
            out.push_back(':');
            putNumber(out, rng.percent(80) ? 443 : rng.between(1024, 65000));
            return;
        case ServerKind::Ftp:
            put(out, "ftp.example.org:21");
            return;
        case ServerKind::Mail:
            put(out, rng.percent(50) ? "mail.example.ch" : "198.51.100.25");
            return;
        case ServerKind::Telnet:
            put(out, rng.pick(kServerAddresses));
            return;
    }
}

// `portOverride` lets the monthly file carry a line whose port does not fit 16 bits.
void putConnectionLine(Buffer& out, Rng& rng, const Month& month, std::int64_t second,
                       std::int64_t portOverride = 0) {
    // `second` is the closing time. It is written twice, here as the line's leading stamp and
    // again after the opening time.
    putStamp(out, month.at(second));
    out.push_back(' ');
    const auto& protocol = rng.pickWeighted(kProtocols);
    put(out, protocol.name);
    out.push_back(' ');
    // Without a mapping name the proxy writes " -  " behind the protocol's blank.
    if (rng.percent(50)) {
        put(out, " -  ");
    } else {
        put(out, rng.pick(kMappingNames));
        put(out, "  ");
    }
    // An override of 0 means none. With an override the port needs no draw, so such a line shifts
    // the draws that follow. Random ports end at 32767, the largest signed 16-bit value.
    const auto port = portOverride != 0 ? portOverride
                      : rng.percent(90) ? protocol.port
                                        : rng.between(1024, 32767);
    putNumber(out, port);
    out.push_back(' ');

    // The proxy logs a connection when it closes; it cannot have opened before the month.
    const auto duration = rng.percent(85) ? rng.below(120) : rng.below(7200);
    // A connection closed at second 50 after 100 seconds would open at -50, which Month::at cannot
    // turn into a date; it becomes second 0, the start of the month.
    putStamp(out, month.at(std::max<std::int64_t>(0, second - duration)));
    out.push_back(' ');
    putStamp(out, month.at(second));
    out.push_back(' ');

    put(out, rng.pick(kClientHosts));
    out.push_back(' ');
    putServer(out, rng, protocol.server);
    out.push_back(' ');
    const auto recv = byteCount(rng, 10'000'000);
    // Clients mostly download. Drawn one by one: C++ leaves the order of operands open.
    auto sent = byteCount(rng, 10'000'000);
    // Must come before the total is written, because the last field is the sum of the two fields
    // before it: 1,000,000 sent becomes 50,000 in both places.
    if (rng.percent(80)) sent /= 20;
    putNumber(out, recv);
    out.push_back(' ');
    putNumber(out, sent);
    out.push_back(' ');
    putNumber(out, recv + sent);
}

void putErrorMessage(Buffer& out, Rng& rng) {
    // Appends to the same buffer as put, so the cases can use either.
    auto it = std::back_inserter(out);
    // Host and domain are drawn before the switch, whether the chosen message uses them or not.
    // Moving them into the cases would change the output for existing seeds.
    const auto host = rng.pick(kClientHosts);
    const auto domain = rng.pick(kDomains);
    // The bound must equal the number of cases. A case added without raising it would never be
    // drawn, and a higher bound without a case would give an empty message.
    switch (rng.below(15)) {
        case 0:
            fmt::format_to(it, "Verbindung zu {} abgebrochen", domain);
            break;
        case 1:
            fmt::format_to(it, "Connection to {}:{} refused", domain, 80);
            break;
        case 2:
            fmt::format_to(it, "DNS-Aufloesung fuer {} fehlgeschlagen: Host nicht gefunden",
                           domain);
            break;
        case 3:
            fmt::format_to(it, "Timeout while waiting for response from {} after {} seconds",
                           domain, rng.between(30, 300));
            break;
        case 4:
            fmt::format_to(it,
                           "Socket-Fehler 10054: Eine vorhandene Verbindung wurde vom "
                           "Remotehost geschlossen (Client {}, Server {})",
                           host, domain);
            break;
        case 5:
            fmt::format_to(it,
                           "Socket error 10060: A connection attempt failed because the "
                           "connected party did not properly respond after a period of time "
                           "({}:80)",
                           domain);
            break;
        case 6:
            fmt::format_to(it, "Benutzer {} an {}: Anmeldung fehlgeschlagen (falsches Passwort)",
                           rng.pick(kUsers), host);
            break;
        case 7:
            fmt::format_to(it, "SOCKS5: authentication failed for user {} from {}",
                           rng.pick(kUsers), host);
            break;
        case 8:
            put(out,
                "Cache-Verzeichnis D:\\PROXY\\CACHE ist voll, aeltere Eintraege werden "
                "geloescht");
            break;
        case 9:
            fmt::format_to(it, "Too many connections from {} ({}), request rejected", host,
                           rng.between(64, 512));
            break;
        case 10:
            fmt::format_to(it,
                           "Ungueltige Anfrage von {}: Kopfzeile zu lang ({} Bytes), die "
                           "Verbindung wird ohne Antwort an den Client geschlossen",
                           host, rng.between(8193, 65536));
            break;
        case 11:
            fmt::format_to(it,
                           "Upstream proxy {}:8080 does not respond, switching to direct "
                           "connection",
                           rng.pick(kServerAddresses));
            break;
        case 12:
            put(out, "Proxy-Dienst gestartet");
            break;
        case 13:
            put(out, "Proxy service stopped by administrator");
            break;
        case 14:
            fmt::format_to(it, "FTP: Anmeldung an {} als anonymous abgelehnt (530)", domain);
            break;
    }
}

// ---- files ------------------------------------------------------------------------------

struct Extras {
    // Adds one line that is not importable, on top of the wanted count.
    bool reject = false;
    // Replaces one of the counted lines by a text with an umlaut. That text has the form of an
    // error-log line, so the flag suits only that kind.
    bool windows1252 = false;
    // Shuffles the time slices, so that times jump back and forth within the file.
    bool outOfOrder = false;
};

// What makes the lines of each kind, and the kind's share of a month's lines in percent.
struct LineMaker {
    LogKind kind;
    std::int64_t sharePercent;  // the last kind takes what the others leave
    // Plain function pointers, so the lambdas in the table must not capture; what they need comes
    // in as arguments.
    void (*line)(Buffer& out, Rng& rng, const Month& month, std::int64_t second);
    // A line the importer must reject.
    void (*reject)(Buffer& out, Rng& rng, const Month& month, std::int64_t second);
};

// The position in this table is the kind's index, and lineMaker and generateMonth both rely on it.
// The last share is not read, as that kind gets the remainder.
constexpr auto kLineMakers = std::to_array<LineMaker>({
    {LogKind::PA, 70,
     [](Buffer& out, Rng& rng, const Month& month, std::int64_t second) {
         putAccessLine(out, rng, month, month.at(second));
     },
     [](Buffer& out, Rng&, const Month&, std::int64_t) {
         put(out, "garbage line without separators");
     }},
    {LogKind::PU, 10,
     [](Buffer& out, Rng& rng, const Month& month, std::int64_t second) {
         putUserLine(out, rng, month, month.at(second));
     },
     [](Buffer& out, Rng& rng, const Month& month, std::int64_t) {
         // The host is drawn in a statement of its own, because the order in which call arguments
         // are evaluated is open and two draws in one call could swap.
         const auto host = rng.pick(kClientHosts);
         // The line has the right form, but 31 February exists in no year, so only a check of the
         // date itself can reject it.
         fmt::format_to(std::back_inserter(out), "31.02.{} 10:00:00 {} 1080 {} login", month.year,
                        host, rng.pick(kUsers));
     }},
    {LogKind::PC, 15,
     [](Buffer& out, Rng& rng, const Month& month, std::int64_t second) {
         putConnectionLine(out, rng, month, second);
     },
     [](Buffer& out, Rng& rng, const Month& month, std::int64_t second) {
         // 70000 is above 65535, the highest port, while the rest of the line is well formed.
         putConnectionLine(out, rng, month, second, 70000);
     }},
    {LogKind::PE, 5,
     [](Buffer& out, Rng& rng, const Month& month, std::int64_t second) {
         putStamp(out, month.at(second));
         out.push_back(' ');
         putErrorMessage(out, rng);
     },
     [](Buffer& out, Rng&, const Month&, std::int64_t) { put(out, "Systemfehler"); }},
});
static_assert(followsTheKinds(kLineMakers), "one line maker per log kind, in the kinds' order");

// Indexing without a search is valid because the assertion above ties the table's order to the
// kinds.
const LineMaker& lineMaker(LogKind kind) {
    return kLineMakers[indexOf(kind)];
}

// The order in which a file's `count` time slices are written: 0, 1, 2 ... or a shuffle of
// them drawn from a stream of its own, so that the lines' contents stay those of the file in
// time order.
std::vector<std::int64_t> sliceOrder(std::int64_t count, bool outOfOrder, Rng fileRng) {
    // Holds eight bytes for each line of the file, about 8 MB for a million lines, also when the
    // order is left as it is.
    std::vector<std::int64_t> order(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) order[static_cast<std::size_t>(i)] = i;
    if (!outOfOrder) return order;
    // fileRng is a copy, so this draw does not move the caller's generator on.
    Rng rng(fileRng.next(), 1);
    // A Fisher-Yates shuffle from the back: position i swaps with one of 0 to i, possibly itself.
    // With no lines or one line the loop does not run.
    for (std::int64_t i = count - 1; i > 0; --i)
        std::swap(order[static_cast<std::size_t>(i)],
                  order[static_cast<std::size_t>(rng.below(i + 1))]);
    return order;
}

// Writes `count` importable lines with times in [first, first + span), in time order unless
// `extras` asks otherwise, plus the extras the monthly files carry.
void writeLogFile(const fs::path& path, LogKind kind, const Month& month, std::int64_t first,
                  std::int64_t span, std::int64_t count, Rng rng, Extras extras) {
    // Creates the file even when count is 0, so a day without lines still gets an empty file.
    LogFile file(path);
    auto& out = file.out();
    const auto rejectAt = extras.reject ? count / 2 : -1;
    const auto windowsAt = extras.windows1252 ? count / 3 : -1;
    const auto order = sliceOrder(count, extras.outOfOrder, rng);
    // Runs one step past the last line for the sake of an empty file: with count 0 rejectAt is 0
    // as well, and the rejected line is written before the break.
    for (std::int64_t i = 0; i <= count; ++i) {
        // The i-th of `count` equal slices, at a random point within it: even over the span.
        const auto slice = i < count ? order[static_cast<std::size_t>(i)] : 0;
        // With 4 lines over a day, slice 1 and a draw of 43200 give (86400 + 43200) / 4 = 32400,
        // inside that slice's 21600 to 43199. Multiplying before dividing keeps the slices even.
        // The extra step past the end takes the last second instead, which also avoids a division
        // by a count of 0.
        const auto second = i < count
                                ? officeHours(first + (slice * span + rng.below(span)) / count)
                                : first + span - 1;
        if (i == rejectAt) {
            // The line of this step still follows, so the count of importable lines holds. The
            // user and connection rejects draw from rng, so the lines after them differ from those
            // of a run without rejects.
            lineMaker(kind).reject(out, rng, month, second);
            file.endLine();
        }
        if (i == count) break;
        if (i == windowsAt) {
            // Windows-1252, as the proxy wrote umlauts: 0xE4 is "ä".
            putStamp(out, month.at(second));
            // The byte is not valid UTF-8 before a t, so a reader has to convert it. The escape
            // ends at the t because that is no hex digit; a letter from a to f there would be read
            // as part of it.
            put(out, " Verbindung zu Ger\xE4t abgebrochen");
        } else {
            lineMaker(kind).line(out, rng, month, second);
        }
        file.endLine();
    }
    // Needed on the normal path: it writes the last partial block and reports errors, which the
    // destructor does not.
    file.close();
}

// Both public functions call this before they create a folder or file, so bad arguments throw and
// leave nothing behind. Four-digit years are what put4 can write.
Month checkedMonth(int month, int year, std::int64_t lines) {
    if (month < 1 || month > 12)
        throw std::invalid_argument(fmt::format("month {} is not 1 to 12", month));
    if (year < 1000 || year > 9999)
        throw std::invalid_argument(fmt::format("year {} does not have four digits", year));
    if (lines < 0) throw std::invalid_argument(fmt::format("line count {} is negative", lines));
    return {year, month, daysInMonth(year, month)};
}

// Offices are nearly empty at the weekend.
std::int64_t dayWeight(const Month& month, int day) {
    namespace chr = std::chrono;
    const chr::weekday weekday{
        chr::sys_days{chr::year{month.year} / chr::month{static_cast<unsigned>(month.month)} /
                      chr::day{static_cast<unsigned>(day)}}};
    // Only the ratio counts: a weekend day gets 3 lines for each 10 of a working day.
    return weekday == chr::Saturday || weekday == chr::Sunday ? 3 : 10;
}

}  // namespace

// Writes one monthly file and one file for each day per log kind, so 32 files per kind for March.
// The returned rows count the importable lines of both sorts of file; the rejected lines are
// counted apart.
GeneratedMonth generateMonth(const fs::path& dir, const MonthSpec& wanted) {
    Month month = checkedMonth(wanted.month, wanted.year, wanted.lines);
    month.users = wanted.users;
    fs::create_directories(dir);

    GeneratedMonth result;
    std::int64_t assigned = 0;
    // The shares round down and the last kind takes the rest, so the sum is exact: 99 lines give
    // 69, 9 and 14, and 7 remain.
    for (std::size_t k = 0; k + 1 < kLogKindCount; ++k) {
        result.rows[k] = wanted.lines * kLineMakers[k].sharePercent / 100;
        assigned += result.rows[k];
    }
    result.rows[kLogKindCount - 1] = wanted.lines - assigned;

    std::int64_t weekTotal = 0;
    // The sum covers the whole month. March 1998 has 22 working days and 9 weekend days, which
    // gives 220 + 27 = 247.
    for (int day = 1; day <= month.days; ++day) weekTotal += dayWeight(month, day);

    for (const auto& entry : kLogKinds) {
        const LogKind kind = entry.kind;
        const auto k = static_cast<std::size_t>(kind);
        // Each kind has 64 numbers, 0 for the monthly file and 1 to 31 for the days, so no two
        // files share a stream: k = 2 and day 5 give 133.
        const auto stream = [&](int day) { return static_cast<std::uint64_t>(k * 64) + day; };
        // Of 27 lines, (27 + 5) / 10 = 3 go to the monthly file and 24 to the days; of 3 lines the
        // tenth rounds to 0 and is raised to 1.
        const auto total = result.rows[k];

        // A tenth in the monthly file, at least one line so that it has a place for the
        // Windows-1252 line.
        const auto monthly = total == 0 ? 0 : std::max<std::int64_t>(1, (total + 5) / 10);
        auto path = dir / monthlyLogName(kind, month.month);
        // The Windows-1252 text replaces a line, so it needs a file that has one; the rejected
        // line is extra and goes into an empty file too.
        const Extras extras{wanted.withRejects, kind == LogKind::PE && monthly > 0,
                            wanted.outOfOrder};
        // These lines spread over the whole month, so their times overlap those of the daily
        // files, though they are drawn separately.
        writeLogFile(path, kind, month, 0, month.seconds(), monthly, Rng(wanted.seed, stream(0)),
                     extras);
        result.files.push_back(std::move(path));
        if (wanted.withRejects) result.rejects[k] = 1;

        // The rest over the days by their weights; cumulative shares keep the sum exact.
        const auto daily = total - monthly;
        std::int64_t weightSoFar = 0;
        std::int64_t linesSoFar = 0;
        for (int day = 1; day <= month.days; ++day) {
            weightSoFar += dayWeight(month, day);
            // With 1000 daily lines in March 1998, Sunday the 1st gets 1000 * 3 / 247 = 12. Up to
            // the 2nd it is 1000 * 13 / 247 = 52, so that day gets 40. On the last day the weights
            // cancel out and upTo is exactly 1000.
            const auto upTo = daily * weightSoFar / weekTotal;
            // On request the access log of the 1st gets a lower-case name, pa980301.log for March
            // 1998, while the other files keep the usual form.
            const auto name = wanted.lowerCaseName && kind == LogKind::PA && day == 1
                                  ? fmt::format("pa{:02}{:02}01.log", month.year % 100, month.month)
                                  : dailyLogName(kind, month.year, month.month, day);
            path = dir / name;
            // The span is one day from its midnight, and a day whose share is 0 still gets its
            // file. The monthly extras stay off here.
            writeLogFile(path, kind, month, (day - 1) * kSecondsPerDay, kSecondsPerDay,
                         upTo - linesSoFar, Rng(wanted.seed, stream(day)),
                         {false, false, wanted.outOfOrder});
            result.files.push_back(std::move(path));
            linesSoFar = upTo;
        }
    }
    return result;
}

// Spreads the lines over the month in time order, with no rejected or Windows-1252 line, so the
// file holds exactly `lines` lines. User names come from kUsers, because the checked month leaves
// users at 0.
void writeAccessLog(const fs::path& file, std::int64_t lines, int month, int year,
                    std::uint64_t seed) {
    const Month checked = checkedMonth(month, year, lines);
    // A bare file name has an empty parent path, and then there is no folder to create.
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    // A stream no file of generateMonth uses: those take 64 for each kind.
    writeLogFile(file, LogKind::PA, checked, 0, checked.seconds(), lines,
                 Rng(seed, kLogKindCount * 64), {});
}

}  // namespace vqrlog::genlogs
