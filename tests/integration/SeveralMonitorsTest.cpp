// kestrava-cli with several monitors in one run: every value tagged with its
// monitor and none lost, a file each for record, a monitor lost in the middle
// ending alone, the ratio of two monitors, and what is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CliRunner.h"
#include "monitor/MonitorFamily.h"
#include "sim/PtySimulator.h"
#include "sim/TcpSimulator.h"

namespace {
namespace fs = std::filesystem;

SimOptions Talven(double level = 0.5, int valuesPerSecond = 20) {
    SimOptions options;
    options.family = FAMILY_TALVEN;
    options.head = "power";
    options.level = level;
    options.valuesPerSecond = valuesPerSecond;
    return options;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct CsvRow {
    double t = 0;
    std::string monitor;
    double value = 0;
    std::string raw, unit;
};

// The value rows of "stream --format csv" with a monitor column; every other
// line (the header, messages merged from stderr) is left out, but a line
// that starts like a row must be one whole.
std::vector<CsvRow> Rows(const std::string& out) {
    std::vector<CsvRow> rows;
    for (const std::string& line : Lines(out)) {
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
        std::vector<std::string> f;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, ',');) f.push_back(field);
        if (line.back() == ',') f.push_back("");
        EXPECT_EQ(f.size(), 5u) << line;
        if (f.size() != 5) continue;
        rows.push_back({std::stod(f[0]), f[1], std::stod(f[2]), f[3], f[4]});
    }
    return rows;
}

std::map<std::string, int> CountByMonitor(const std::vector<CsvRow>& rows) {
    std::map<std::string, int> counts;
    for (const CsvRow& row : rows) ++counts[row.monitor];
    return counts;
}

// An acquisition file with the Index column ends with a whole line: "index
// TAB value TAB" after the last line end (a line end starts each line).
bool EndsWithAWholeLine(const std::string& bytes) {
    const size_t end = bytes.rfind("\r\n");
    if (end == std::string::npos) return false;
    int index = -1;
    double value = 0;
    char tail = 0;
    return std::sscanf(bytes.c_str() + end + 2, "%d\t%lf%c", &index, &value, &tail) == 3 && tail == '\t';
}

struct TempFolder {
    TempFolder() : path(fs::temp_directory_path() / ("kestrava-several-" + std::to_string(getpid()))) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder() { fs::remove_all(path); }
    fs::path path;
};

// Simulated monitors on pseudo-terminals, given to the tool as --port each.
struct PtyMonitors {
    explicit PtyMonitors(const std::vector<SimOptions>& options) {
        for (const SimOptions& o : options) {
            sims.push_back(std::make_unique<CPtySimulator>(o));
            EXPECT_TRUE(sims.back()->Start());
        }
    }
    std::string Ports() const {
        std::string ports;
        for (const auto& sim : sims) ports += "--port " + sim->SlavePath() + " ";
        return ports;
    }
    std::vector<std::unique_ptr<CPtySimulator>> sims;
};

// The name of the first TALVEN in the output, "TALVEN " and its head serial.
// Every simulated TALVEN has the same serial: the second one given is named "-2".
std::string TalvenName(const std::string& out) {
    const size_t at = out.find("TALVEN ");
    if (at == std::string::npos) return {};
    const size_t digits = at + 7;
    return out.substr(at, out.find_first_not_of("0123456789", digits) - at);
}
}  // namespace

TEST(SeveralMonitors, EveryValueArrivesTaggedWithItsMonitor) {
    // Two serial monitors, then four of mixed kinds (a TCP one among them):
    // each gives exactly --count values, in rows of its own.
    PtyMonitors two({Talven(), Talven()});
    const CliRun csv = RunCli(two.Ports() + "stream --count 40 --format csv");
    ASSERT_EQ(csv.exitCode, 0) << csv.out;
    EXPECT_EQ(Lines(csv.out).front(), "t,monitor,value,raw,unit");
    const std::string name = TalvenName(csv.out);
    ASSERT_FALSE(name.empty()) << csv.out;
    const auto rows = Rows(csv.out);
    EXPECT_EQ(CountByMonitor(rows), (std::map<std::string, int>{{name, 40}, {name + "-2", 40}})) << csv.out;
    double last = 0;
    for (const CsvRow& row : rows) {
        EXPECT_GE(row.t, last) << row.monitor;  // one clock, rows in the order they came
        last = row.t;
        EXPECT_NEAR(row.value, 0.5, 0.05);
        EXPECT_EQ(row.unit, "W");
    }

    PtyMonitors three({Talven(), Talven(), Talven()});
    CTcpSimulator tcp(Talven());
    ASSERT_TRUE(tcp.Start());
    const CliRun json =
        RunCli(three.Ports() + "--tcp 127.0.0.1:" + std::to_string(tcp.Port()) + " stream --count 25 --format json");
    ASSERT_EQ(json.exitCode, 0) << json.out;
    std::map<std::string, int> counts;
    for (const std::string& line : Lines(json.out)) {
        const auto j = nlohmann::json::parse(line);
        ASSERT_TRUE(j.contains("monitor")) << line;
        ++counts[j["monitor"].get<std::string>()];
    }
    EXPECT_EQ(counts, (std::map<std::string, int>{{name, 25}, {name + "-2", 25}, {name + "-3", 25}, {name + "-4", 25}}))
        << json.out;
}

TEST(SeveralMonitors, OneMonitorLostOrSilentInTheMiddleEndsAloneTheOtherStreamsToTheEnd) {
    // The second monitor is unplugged, or freezes, about 2 s into an 8 s run.
    for (const bool unplugged : {true, false}) {
        SimOptions freezing = Talven();
        if (!unplugged) freezing.freezeAfterValues = 40;
        PtyMonitors two({Talven(), freezing});
        auto run = std::async(std::launch::async, [&] {
            return RunCli(two.Ports() + "--reconnect 0 stream --seconds 8 --format csv", true);
        });
        if (unplugged) {
            for (const auto& sim : two.sims) ASSERT_TRUE(sim->Monitor().WaitForCommand("*CAU", 10000));
            std::this_thread::sleep_for(std::chrono::seconds(2));
            ASSERT_TRUE(two.sims[1]->Unplug());
        }
        const CliRun result = run.get();

        EXPECT_EQ(result.exitCode, unplugged ? 6 : 7) << result.out;
        // Said once, starting with the monitor's name, and the run went on.
        const std::string name = TalvenName(result.out);
        const std::string said = name + "-2: " +
                                 (unplugged ? "The connection to the monitor TALVEN (" : "The monitor TALVEN (") +
                                 two.sims[1]->SlavePath() + (unplugged ? ") was lost." : ") has sent no value since");
        EXPECT_NE(result.out.find(said), std::string::npos) << result.out;
        double lastKept = 0, lastLost = 0;
        for (const CsvRow& row : Rows(result.out)) (row.monitor == name ? lastKept : lastLost) = row.t;
        EXPECT_GT(lastLost, 0.5) << result.out;
        EXPECT_LT(lastLost, 4.5) << result.out;
        EXPECT_GT(lastKept, 7.0) << result.out;
    }
}

TEST(SeveralMonitors, OneMonitorLostInTheMiddleOfARecordingEndsOnlyItsFile) {
    TempFolder folder;
    PtyMonitors two({Talven(), Talven()});
    const fs::path file = folder.path / "run.acq";
    auto run = std::async(std::launch::async, [&] {
        return RunCli(two.Ports() + "--reconnect 0 record --file " + file.string() + " --rate 10 --duration 5 --index",
                      true);
    });
    for (const auto& sim : two.sims) ASSERT_TRUE(sim->Monitor().WaitForCommand("*CAU", 10000));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(two.sims[1]->Unplug());
    const CliRun result = run.get();

    EXPECT_EQ(result.exitCode, 6) << result.out;
    const std::string name = TalvenName(result.out);
    EXPECT_NE(result.out.find(name + "-2: The connection to the monitor"), std::string::npos) << result.out;
    // The data lines of each file ("index TAB value TAB"), each file ending with a whole line.
    auto lines = [](const fs::path& f) {
        std::ifstream in(f, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(EndsWithAWholeLine(bytes)) << f;
        int count = 0;
        for (const std::string& line : Lines(bytes))
            if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) ++count;
        return count;
    };
    std::string base = name;
    std::replace(base.begin(), base.end(), ' ', '_');
    const int kept = lines(folder.path / ("run_" + base + ".acq"));
    const int lost = lines(folder.path / ("run_" + base + "-2.acq"));
    EXPECT_GE(kept, 48) << result.out;  // the whole 5 s at 10 a second
    EXPECT_GE(lost, 5) << result.out;
    EXPECT_LE(lost, 40) << result.out;
}

TEST(SeveralMonitors, RatioRowsPairTheTwoMonitors) {
    PtyMonitors two({Talven(0.5), Talven(0.25)});
    const CliRun run = RunCli(two.Ports() + "stream --count 30 --format csv --ratio 1/2");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const std::string name = TalvenName(run.out);
    const auto rows = Rows(run.out);
    const auto counts = CountByMonitor(rows);
    EXPECT_EQ(counts.at(name), 30);
    EXPECT_EQ(counts.at(name + "-2"), 30);
    // Both send 20 a second: nearly every value of the first but its very
    // first has a value of the second within its period (a value that came
    // in a burst, its period near 0, may have none).
    const std::string ratio = name + "/" + name + "-2";
    ASSERT_TRUE(counts.count(ratio)) << run.out;
    EXPECT_GE(counts.at(ratio), 15) << run.out;
    EXPECT_LE(counts.at(ratio), 29) << run.out;
    for (const CsvRow& row : rows) {
        if (row.monitor != ratio) continue;
        EXPECT_NEAR(row.value, 2.0, 0.1);
        EXPECT_EQ(row.unit, "ratio");
        EXPECT_EQ(row.raw, "");
    }
}

TEST(SeveralMonitors, RecordWritesAFileForEachMonitorAndRefusesToReplaceOne) {
    TempFolder folder;
    PtyMonitors two({Talven(), Talven()});
    const fs::path file = folder.path / "run.acq";
    const std::string record = two.Ports() + "record --file " + file.string() + " --rate 10 --duration 2 --index";
    const CliRun first = RunCli(record, true);
    ASSERT_EQ(first.exitCode, 0) << first.out;
    const std::string name = TalvenName(first.out);
    std::string base = name;
    std::replace(base.begin(), base.end(), ' ', '_');
    const fs::path one = folder.path / ("run_" + base + ".acq"), other = folder.path / ("run_" + base + "-2.acq");
    ASSERT_TRUE(fs::exists(one)) << first.out;
    ASSERT_TRUE(fs::exists(other)) << first.out;
    EXPECT_FALSE(fs::exists(file));
    for (const fs::path& f : {one, other}) {
        std::ifstream in(f, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(bytes.find("Index\tMeasurement"), std::string::npos) << f;
    }

    // One of them is there: nothing is recorded, neither is touched.
    fs::remove(one);
    const auto before = fs::last_write_time(other);
    const CliRun refused = RunCli(record + " < /dev/null", true);
    EXPECT_EQ(refused.exitCode, 1) << refused.out;
    EXPECT_NE(refused.out.find(other.string() + " exists: not overwritten"), std::string::npos) << refused.out;
    EXPECT_FALSE(fs::exists(one)) << refused.out;
    EXPECT_EQ(fs::last_write_time(other), before);
    EXPECT_EQ(RunCli(record + " --overwrite").exitCode, 0);
    EXPECT_TRUE(fs::exists(one));
}

TEST(SeveralMonitors, CtrlCEndsEveryMonitorsRecordingCleanly) {
    TempFolder folder;
    PtyMonitors two({Talven(), Talven()});
    const std::string file = (folder.path / "run.acq").string(), errors = (folder.path / "errors.txt").string();
    const std::string first = two.sims[0]->SlavePath(), second = two.sims[1]->SlavePath();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int out = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 2);
        ::dup2(out, 1);
        ::execl(KESTRAVA_CLI_PATH, KESTRAVA_CLI_PATH, "--port", first.c_str(), "--port", second.c_str(), "record",
                "--file", file.c_str(), "--rate", "10", "--duration", "60", "--index", static_cast<char*>(nullptr));
        _exit(127);
    }
    for (const auto& sim : two.sims) ASSERT_TRUE(sim->Monitor().WaitForCommand("*CAU", 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a few lines in each file
    for (const auto& sim : two.sims) sim->Monitor().ClearLog();
    ::kill(child, SIGINT);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
        ended = ::waitpid(child, &status, WNOHANG) == child;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    std::ifstream log(errors);
    const std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(ended) << said;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130) << said;
    // Each monitor was told to stop streaming, and each file ends with a whole line.
    for (const auto& sim : two.sims) EXPECT_TRUE(sim->Monitor().WaitForCommand("*CSU", 1000)) << said;
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder.path)) {
        if (entry.path().extension() != ".acq") continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(EndsWithAWholeLine(bytes)) << entry.path();
    }
    EXPECT_EQ(files, 2u) << said;
}

TEST(SeveralMonitors, StatsAndInfoGiveOneEntryPerMonitor) {
    PtyMonitors two({Talven(), Talven()});
    const CliRun info = RunCli(two.Ports() + "info --json");
    ASSERT_EQ(info.exitCode, 0) << info.out;
    const auto infos = nlohmann::json::parse(info.out);
    ASSERT_TRUE(infos.is_array());
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[1]["monitor"], infos[0]["monitor"].get<std::string>() + "-2");
    EXPECT_EQ(infos[0]["port"], two.sims[0]->SlavePath());

    const CliRun stats = RunCli(two.Ports() + "stats --seconds 2 --json");
    ASSERT_EQ(stats.exitCode, 0) << stats.out;
    const auto runs = nlohmann::json::parse(stats.out);
    ASSERT_TRUE(runs.is_array());
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["monitor"], infos[0]["monitor"]);
    EXPECT_EQ(runs[1]["monitor"], infos[1]["monitor"]);

    const CliRun text = RunCli(two.Ports() + "stats --seconds 1");
    ASSERT_EQ(text.exitCode, 0) << text.out;
    EXPECT_NE(text.out.find("Monitor: " + infos[0]["monitor"].get<std::string>() + "\n"), std::string::npos);
    EXPECT_NE(text.out.find("\nMonitor: " + infos[1]["monitor"].get<std::string>() + "\n"), std::string::npos);
}

TEST(SeveralMonitors, WhatCannotBeDoneIsRefusedWithItsExitCode) {
    PtyMonitors two({Talven(), Talven()});
    const struct {
        std::string arguments;
        int exitCode;
        const char* said;
    } cases[] = {
        {two.Ports() + "set --wavelength 1000", 2, "drives one monitor"},
        {"--port " + two.sims[0]->SlavePath() + " stream --count 1 --ratio 1/2", 2, "--ratio takes two monitors"},
        {two.Ports() + "stream --count 1 --ratio 1/3", 2, "--ratio wants A/B"},
        // The second cannot be opened: the first is let go of, the port's own exit code.
        {two.Ports() + "--port /nonexistent/tty stream --count 1", 3, "/nonexistent/tty"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(c.arguments, true);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.out;
        EXPECT_NE(run.out.find(c.said), std::string::npos) << c.arguments << "\n" << run.out;
    }
}
