#pragma once
// A wrong command line, told in German: what CLI11 found wrong (an unknown option, a missing
// value, a value out of range, options that exclude or need each other), naming the option,
// and where to read more. The program ends with exit status 2 after it.

#include <CLI/CLI.hpp>
#include <string>

namespace vqrlog {

// The text for CLI11's failure_message hook: "<program>: <what is wrong>\n" and a line that
// points to --help. An error of a kind these programs can't meet (a configuration file, a
// subcommand) keeps CLI11's own text behind a German start, so that nothing is lost.
std::string usageErrorMessage(const CLI::App* app, const CLI::Error& error);

// What is wrong, without the program's name: "unbekannte Option --frobnicate".
std::string usageErrorText(const CLI::Error& error);

}  // namespace vqrlog
