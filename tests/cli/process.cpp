/*
 * Forks a child, wires its standard streams to files, a pipe or a pseudo-terminal, runs the
 * program in it and returns its exit code and output. Arguments, environment and paths are built
 * first, so the child only handles descriptors and user rights before execve. The parent then
 * sends a signal if one is asked for, drains the terminal, reaps the child and only after that
 * reads the output files, which are complete by then.
 */
#include "cli/process.h"

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/test_support.h"

extern char** environ;

namespace vqrlog::testing {

namespace {

// A file that cannot be opened reads as an empty string. The wait for terminateOnErr relies on
// this, as it may look before the child has created the file.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The result points into the strings of `texts`, which must outlive it and stay unchanged until
// execve. The closing nullptr marks the end of the list for execve.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

Finished runImport(const std::vector<std::string>& args, const RunIn& in) {
    TempDir outputs;
    const auto outFile = (outputs / "stdout").string();
    const auto errFile = (outputs / "stderr").string();

    // Everything the child needs is prepared before fork: after it, only calls that are safe
    // in a copy of a threaded process.
    std::vector<std::string> argv{in.program};
    // execve does not search PATH, hence the full path. The program becomes an argument of
    // faketime, and the caller's arguments follow it in both cases.
    if (!in.fakeTime.empty()) argv = {"/usr/bin/faketime", in.fakeTime, in.program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp;
    // An inherited LC_ALL is left out, so that the one appended below is the only one the child
    // finds.
    for (char** entry = environ; *entry; ++entry)
        if (std::string_view(*entry).substr(0, 7) != "LC_ALL=") envp.emplace_back(*entry);
    envp.push_back("LC_ALL=" + in.lcAll);
    if (!in.fakeTime.empty()) envp.push_back("NO_FAKE_STAT=1");
    auto argvPointers = pointers(argv);
    auto envpPointers = pointers(envp);
    const auto workDir = in.workDir.string();

    int master = -1;
    int slave = -1;
    // One terminal serves both uses: typed keys and standard error share it if both are asked for.
    if (in.errToTerminal || in.typed) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 200;
        if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0)
            throw std::runtime_error("openpty failed");
    }

    std::array<int, 2> pipeEnds{-1, -1};
    if (in.outClosed && ::pipe(pipeEnds.data()) != 0) throw std::runtime_error("pipe failed");

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (in.outClosed) ::close(pipeEnds[0]);
        const int out = in.outClosed ? pipeEnds[1]
                                     : ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err =
            in.errToTerminal ? slave : ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int input = in.typed ? slave : ::open("/dev/null", O_RDONLY);
        // Any failed step of the setup ends the child with 127. _exit skips the exit handlers and
        // stream buffers copied from the test process.
        if (out < 0 || err < 0 || input < 0) ::_exit(127);
        // The order matters: once setuid has given up root, changing the groups would be refused.
        // The output files are already open, so the new user needs no right to create them.
        if (in.asUser && (::setgroups(0, nullptr) != 0 || ::setgid(in.asUser->second) != 0 ||
                          ::setuid(in.asUser->first) != 0))
            ::_exit(127);
        if (::chdir(workDir.c_str()) != 0) ::_exit(127);
        ::dup2(input, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        if (master >= 0) ::close(master);
        ::execve(argvPointers[0], argvPointers.data(), envpPointers.data());
        ::_exit(127);
    }

    if (in.outClosed) {
        // No one reads: the child's writes to standard output fail with EPIPE (or SIGPIPE).
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
    }
    if (!in.terminateOnErr.empty()) {
        // After 20 seconds the signal is sent even if the text never came, which bounds this wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (readFile(errFile).find(in.terminateOnErr) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::kill(pid, SIGTERM);
    }
    if (in.killWhen) {
        for (;;) {
            // waitid also returns 0 while the child still runs; si_pid is then 0, which tells the
            // two cases apart. WNOWAIT leaves the status for waitpid.
            siginfo_t ended{};
            // Ended by itself: left to the wait below, which reads its status.
            if (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                ended.si_pid != 0)
                break;
            if (in.killWhen()) {
                ::kill(pid, SIGKILL);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    Finished finished;
    std::string terminal;  // what the terminal showed: standard error, if on it, and the echo
    // The parent's own copy of the slave side must be closed before the loop, or read would block
    // after the child's end instead of failing.
    if (master >= 0) {
        ::close(slave);
        if (in.typed && ::write(master, in.typed->data(), in.typed->size()) < 0)
            throw std::runtime_error("cannot type on the terminal");
        // The terminal must be read while the child writes, or a full buffer would stop it.
        // Once the child has ended and no one holds the other side, read fails with EIO.
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got > 0) {
                terminal.append(buffer, static_cast<std::size_t>(got));
            } else if (got < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
        ::close(master);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit with 2 gives 2; a death by SIGTERM or SIGKILL gives -1.
    finished.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!in.outClosed) finished.out = readFile(outFile);
    // With typed keys but standard error on a file, the echo collected from the terminal is
    // dropped.
    finished.err = in.errToTerminal ? terminal : readFile(errFile);
    return finished;
}

}  // namespace vqrlog::testing
