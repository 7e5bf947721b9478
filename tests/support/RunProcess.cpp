/*
 * Runs a program in a forked child whose stdout and stderr each go to their own pipe and whose
 * stdin reads /dev/null. The parent reads both pipes until both reach end of file, then reaps the
 * child. Reading the two pipes together through poll keeps a child that fills one pipe from
 * stalling while the parent waits on the other. The optional inChild callback runs after the
 * redirections and before execv. The exit code is -1 unless the child exited normally.
 */
#include "RunProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace ocat::test {

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::function<void()>& inChild)
{
    int outPipe[2], errPipe[2];
    // O_CLOEXEC keeps the pipe ends from surviving execv into the program; the copies dup2 makes
    // on descriptors 1 and 2 do not carry the flag, so they do survive.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // execv expects the argument list to end with a null pointer; argv[0] is the program path
    // itself.
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        if (inChild)
            inChild();
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ProcessResult result;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buf[65536];
    while (open > 0) {
        // A failed poll, such as one interrupted by a signal, is simply retried.
        if (::poll(fds, 2, -1) < 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // Closed pipes carry fd -1 and are skipped; POLLHUP and POLLERR are accepted as well,
            // so the read that returns 0 or -1 retires that pipe.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            // Any read that does not return data (0 at end of file, or -1) closes that pipe and
            // counts it out; the loop ends when both are out.
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal yields -1, the same value as the field's default.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace ocat::test
