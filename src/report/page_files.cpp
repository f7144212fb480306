/*
 * Month and year names, real ones and the help text's placeholders alike, go through one shared
 * format, so a change to it reaches them all together.
 */
#include "report/page_files.h"

#include <fmt/format.h>

#include <string_view>

namespace vqrlog::report {

namespace {

// A page's file name from its period, "2004-03" or "2004".
std::string pageFile(std::string_view period) {
    return fmt::format("vqrlog-{}.html", period);
}

}  // namespace

std::string monthPageFile(int month, int year) {
    // Zero-padding keeps names of four-digit years in date order: "2004-03" sorts before
    // "2004-10".
    return pageFile(fmt::format("{:04}-{:02}", year, month));
}

std::string yearPageFile(int year) {
    return pageFile(fmt::format("{:04}", year));
}

std::string monthPageFilePattern() {
    return pageFile("JJJJ-MM");
}

std::string yearPageFilePattern() {
    return pageFile("JJJJ");
}

}  // namespace vqrlog::report
