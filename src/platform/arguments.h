#pragma once
// The command line as UTF-8.

#include <string>
#include <vector>

namespace vqrlog::platform {

// The program's arguments, argv[0] first, as UTF-8. On Windows main's argv is in the ANSI code
// page, which may not hold "März": the arguments come from the wide command line instead.
std::vector<std::string> utf8Arguments(int argc, char** argv);

// utf8Arguments with an argv of its own, for a parser that takes argc and argv.
class Utf8CommandLine {
  public:
    Utf8CommandLine(int argc, char** argv) : m_arguments(utf8Arguments(argc, argv)) {
        for (auto& argument : m_arguments) m_argv.push_back(argument.data());
        m_argv.push_back(nullptr);
    }
    Utf8CommandLine(const Utf8CommandLine&) = delete;  // m_argv points into m_arguments
    Utf8CommandLine& operator=(const Utf8CommandLine&) = delete;

    int argc() const { return static_cast<int>(m_arguments.size()); }
    char** argv() { return m_argv.data(); }

  private:
    std::vector<std::string> m_arguments;
    std::vector<char*> m_argv;
};

}  // namespace vqrlog::platform
