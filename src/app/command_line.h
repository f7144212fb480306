#pragma once
// What every program's command line shares: German help and usage errors on CLI11, and a
// validator for a whole number in a range that says so in German.

#include <CLI/CLI.hpp>
#include <string>

namespace vqrlog {

// Gives `app` the German help (HelpFormatter), the German usage errors (usageErrorMessage), -h
// and --help, and --version printing `versionText`. Call it before adding the options, so
// that they land in the German option group.
void useGermanCommandLine(CLI::App& app, const std::string& versionText);

// Accepts a whole number from `least` to `most`; the help shows "ganze Zahl 1–12", a value
// outside "13 ist keine ganze Zahl von 1 bis 12".
CLI::Validator wholeNumberIn(int least, int most);

}  // namespace vqrlog
