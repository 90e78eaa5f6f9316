// Runs the real kestrava-cli program on a pseudo-terminal, as a user at a
// terminal would: what it prints (stdout and stderr together, as the screen
// shows them) and its exit code; an answer is typed once a question shows.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

struct PtyRun {
    int exitCode = -1;
    std::string screen;
};

// `question` empty: nothing is typed. The program is ended after `limitSeconds`.
inline PtyRun RunCliOnTerminal(const std::vector<std::string>& arguments,
                               const std::string& question = {}, const std::string& answer = {},
                               double limitSeconds = 30) {
    std::vector<char*> argv;
    std::string program = KESTRAVA_CLI_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies(arguments);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    PtyRun run;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return run;
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    bool answered = question.empty();
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO: the program has ended and closed the terminal
        run.screen.append(buffer, static_cast<size_t>(n));
        if (!answered && run.screen.find(question) != std::string::npos) {
            answered = true;
            const std::string typed = answer + "\n";
            if (write(master, typed.data(), typed.size()) < 0) break;
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
