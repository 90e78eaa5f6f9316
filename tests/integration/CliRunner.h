// Runs the real kestrava-cli program and collects its output and exit code.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct CliRun {
    int exitCode = -1;
    std::string out;
};

// stderr is merged into the output when mergeErrors, else dropped. env is a
// prefix of VAR=value words for the program's environment.
inline CliRun RunCli(const std::string& arguments, bool mergeErrors = false, const std::string& env = {},
                     const std::string& program = KESTRAVA_CLI_PATH) {
    CliRun run;
    const std::string command =
        env + program + " " + arguments + (mergeErrors ? " 2>&1" : " 2>/dev/null");
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
