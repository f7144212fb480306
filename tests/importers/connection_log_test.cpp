/*
 * Checks how one connection log line becomes a row or a reason for refusal. Each case puts a line
 * together from shared pieces and varies one part of it, mostly the name and the blanks around it,
 * or a number. The line goes through parseConnectionLine, and describe flattens the result into
 * one text for the comparison.
 */
#include "importers/connection_log.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace vqrlog {
namespace {

struct ConnectionCase {
    const char* name;
    std::string line;
    // datetime|protocol|blank|port|start|ende|client|server|recv|sent|total, or the reason
    std::string expected;
};

// Joins the eleven fields with "|", or returns the bare reason for a refused line. Two bars in a
// row after the protocol mean that the name is empty.
std::string describe(const Parsed<ConnectionRow>& parsed) {
    if (!parsed) return std::string(parsed.error());
    const auto& r = *parsed;
    return toStoredText(r.datetime) + "|" + std::string(r.protocol) + "|" + std::string(r.blank) +
           "|" + std::to_string(r.port) + "|" + toStoredText(r.start) + "|" + toStoredText(r.ende) +
           "|" + std::string(r.client) + "|" + std::string(r.server) + "|" +
           std::to_string(r.recv) + "|" + std::to_string(r.sent) + "|" + std::to_string(r.total);
}

class ConnectionLine : public ::testing::TestWithParam<ConnectionCase> {};

TEST_P(ConnectionLine, SplitsIntoFields) {
    EXPECT_EQ(describe(parseConnectionLine(GetParam().line, DateOrder::DayMonthYear)),
              GetParam().expected);
}

// The blanks at the edges of these pieces are the separators of the line. kStamp ends with one and
// kTimes has one on both sides, so a case must not add its own next to them, because the number of
// blanks matters to the parser.
const std::string kStamp = "28.03.1998 14:02:25 ";
const std::string kTimes = " 28.03.1998 14:01:00 28.03.1998 14:02:25 ";
const std::string kTail = "client1 www.example.ch:80 100 200 300";
// What kTimes becomes in the expected text. It brings its own bars on both sides.
const std::string kRowTimes = "|1998-03-28 14:01:00|1998-03-28 14:02:25|";

// The name is empty only when two blanks stand before the dash, as in "SOCKS5  -  1080"; with one
// blank, as in "HTTP -  8080", the dash itself is the name. Anything behind the total is ignored,
// so "300 -  " still reads 300. A port of 70000 does not fit into 16 bits, and the total of 310
// digits, about 2e309, is beyond a double; both give the same reason. The unreadable start has
// month 13, which refuses the whole line although its other two dates are good.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionLine,
    ::testing::Values(
        ConnectionCase{"no_name", kStamp + "SOCKS5  -  1080" + kTimes + kTail,
                       "1998-03-28 14:02:25|SOCKS5||1080" + kRowTimes +
                           "client1|www.example.ch:80|100|200|300"},
        ConnectionCase{"name_and_two_blanks", kStamp + "HTTP proxy1  8080" + kTimes + kTail,
                       "1998-03-28 14:02:25|HTTP|proxy1|8080" + kRowTimes +
                           "client1|www.example.ch:80|100|200|300"},
        // A single blank behind the name: the port keeps its first digit.
        ConnectionCase{"name_and_one_blank", kStamp + "HTTP proxy1 1080" + kTimes + kTail,
                       "1998-03-28 14:02:25|HTTP|proxy1|1080" + kRowTimes +
                           "client1|www.example.ch:80|100|200|300"},
        ConnectionCase{"dash_as_name", kStamp + "HTTP -  8080" + kTimes + kTail,
                       "1998-03-28 14:02:25|HTTP|-|8080" + kRowTimes +
                           "client1|www.example.ch:80|100|200|300"},
        // " -  " further on in the line is not the empty name.
        ConnectionCase{"dash_pair_later_in_line",
                       kStamp + "HTTP proxy1  8080" + kTimes + kTail + " -  ",
                       "1998-03-28 14:02:25|HTTP|proxy1|8080" + kRowTimes +
                           "client1|www.example.ch:80|100|200|300"},
        ConnectionCase{"total_with_blanks", kStamp + "SOCKS5  -  1080" + kTimes + kTail + "  ",
                       "1998-03-28 14:02:25|SOCKS5||1080" + kRowTimes +
                           "client1|www.example.ch:80|100|200|300"},
        ConnectionCase{"port_beyond_16_bits", kStamp + "SOCKS5  -  70000" + kTimes + kTail,
                       "Zahl ausserhalb des Bereichs"},
        ConnectionCase{"port_beyond_any_range", kStamp + "SOCKS5  -  1e400" + kTimes + kTail,
                       "Zahl ausserhalb des Bereichs"},
        ConnectionCase{
            "received_beyond_any_range",
            kStamp + "SOCKS5  -  1080" + kTimes + "client1 www.example.ch:80 1e400 200 300",
            "Zahl ausserhalb des Bereichs"},
        ConnectionCase{
            "sent_beyond_any_range",
            kStamp + "SOCKS5  -  1080" + kTimes + "client1 www.example.ch:80 100 1e309 300",
            "Zahl ausserhalb des Bereichs"},
        ConnectionCase{"total_of_310_digits",
                       kStamp + "SOCKS5  -  1080" + kTimes + "client1 www.example.ch:80 100 200 1" +
                           std::string(309, '9'),
                       "Zahl ausserhalb des Bereichs"},
        ConnectionCase{
            "unreadable_start",
            kStamp + "SOCKS5  -  1080 28.13.1998 14:01:00 " + "28.03.1998 14:02:25 " + kTail,
            "Datum unlesbar"},
        ConnectionCase{"cut_short", kStamp + "SOCKS5  -  1080 28.03.1998", "Trennzeichen fehlt"}),
    testing::CaseName());

}  // namespace
}  // namespace vqrlog
