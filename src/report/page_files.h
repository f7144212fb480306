#pragma once
// The pages' file names: what vqrlog-report writes when it is given no file, what the year
// page links a month to, and what the help text shows.

#include <string>

namespace vqrlog::report {

// "vqrlog-2004-03.html"
std::string monthPageFile(int month, int year);

// "vqrlog-2004.html"
std::string yearPageFile(int year);

// The two names as the help text says them: "vqrlog-JJJJ-MM.html", "vqrlog-JJJJ.html".
std::string monthPageFilePattern();
std::string yearPageFilePattern();

}  // namespace vqrlog::report
