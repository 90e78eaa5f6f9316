// kestrava-cli stream: values with the digits the monitor sent and no more,
// the time stamps of --time, and a start at the first live value.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "sim/PtySimulator.h"

namespace {
// Streams from a simulated serial monitor through the real program and checks the printed text
// itself, since parsed numbers would no longer show how many digits were written. Each test starts
// one simulator, passes its port path to several runs in turn, and so opens the same link anew for
// each format or time style. The captured output is cut into lines and fields, then measured for
// digits or matched against patterns. Stderr is dropped in these runs, so a line that fails a
// pattern came from the stream output proper.
SimOptions Talven(double valuesPerSecond) {
    SimOptions options;
    options.family = FAMILY_TALVEN;
    options.valuesPerSecond = valuesPerSecond;
    options.level = 1.5055;
    return options;
}

// A final newline adds no empty line: "a\nb\n" gives two. The row counts below rely on this.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Significant digits of a decimal number text ("0.0015055" has 5).
int SignificantDigits(std::string text) {
    // The exponent's digits are no part of the precision: "1.5055E+00" is cut to "1.5055" and
    // gives 5.
    const size_t e = text.find_first_of("eE");
    if (e != std::string::npos) text.resize(e);
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9') digits += c;
    const size_t first = digits.find_first_not_of('0');
    // A zero, however written, counts as one digit.
    if (first == std::string::npos) return 1;
    digits.erase(0, first);
    // With a decimal point, trailing zeros were written on purpose and count: "1.50" gives 3.
    if (text.find('.') != std::string::npos) return static_cast<int>(digits.size());
    // Without a point, trailing zeros may only fill places: "1500" gives 2.
    return static_cast<int>(digits.find_last_not_of('0') + 1);
}

// Empty fields between commas are kept, but one after a last comma is not: "a,b," gives two
// fields.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
    return fields;
}
}  // namespace

TEST(CommandLineStreamOutput, ValuesKeepTheMonitorsDigitsInEveryFormat) {
    // TALVEN lines are "%.4E": five significant digits, which a float holds exactly.
    CPtySimulator sim(Talven(20));
    ASSERT_TRUE(sim.Start());
    const std::string port = "--port " + sim.SlavePath() + " stream --count 5 ";

    const CliRun csv = RunCli(port + "--format csv");
    ASSERT_EQ(csv.exitCode, 0);
    const auto rows = Lines(csv.out);
    // The header and the five values of --count 5; the loop starts at 1 to skip the header.
    ASSERT_EQ(rows.size(), 6u);
    for (size_t i = 1; i < rows.size(); ++i) {
        const auto f = Split(rows[i]);
        ASSERT_EQ(f.size(), 4u) << rows[i];
        // A float printed at full precision would fail here: 1.5055 would come out as 1.50549996,
        // nine digits.
        EXPECT_LE(SignificantDigits(f[1]), 5) << rows[i];
        EXPECT_LE(SignificantDigits(f[2]), 5) << rows[i];
        EXPECT_NEAR(std::stod(f[2]), 1.5055, 0.1) << rows[i];
    }

    const CliRun json = RunCli(port + "--format json");
    ASSERT_EQ(json.exitCode, 0);
    // Matched as text because a JSON parser would turn the numbers into doubles and lose the
    // written digits.
    const std::regex number(R"re("value":([-0-9.eE+]+),"raw":([-0-9.eE+]+),)re");
    for (const std::string& line : Lines(json.out)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(line, m, number)) << line;
        EXPECT_LE(SignificantDigits(m[1]), 5) << line;
        EXPECT_LE(SignificantDigits(m[2]), 5) << line;
    }

    const CliRun text = RunCli(port + "--format text");
    ASSERT_EQ(text.exitCode, 0);
    // The whole line has to match, so a value in exponent form fails; the inner group only makes
    // the fraction optional.
    const std::regex row(R"( +\d+\.\d{3} s  (\d+(\.\d+)?) W)");
    for (const std::string& line : Lines(text.out)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, row)) << line;
        EXPECT_LE(SignificantDigits(m[1]), 5) << line;
    }
}

TEST(CommandLineStreamOutput, TimeStampsRelIsoAndUnix) {
    CPtySimulator sim(Talven(5));
    ASSERT_TRUE(sim.Start());
    const std::string port = "--port " + sim.SlavePath() + " stream --count 3 ";

    // rel: the first live value is time 0; the next one a period (0.2 s) later,
    // not a value that waited in the link while it opened.
    const CliRun rel = RunCli(port + "--format csv");
    ASSERT_EQ(rel.exitCode, 0);
    const auto rows = Lines(rel.out);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(Split(rows[1])[0], "0.000000");
    // Half the 0.2 s period, which leaves room for uneven timing.
    EXPECT_GT(std::stod(Split(rows[2])[0]), 0.1) << rel.out;

    const CliRun iso = RunCli(port + "--format json --time iso");
    ASSERT_EQ(iso.exitCode, 0);
    // Milliseconds and a numeric offset from UTC are both required; a "Z" ending would not match.
    const std::regex isoStamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)");
    for (const std::string& line : Lines(iso.out)) {
        const auto j = nlohmann::json::parse(line);
        // Checked first because get<std::string>() throws on a number.
        ASSERT_TRUE(j["t"].is_string()) << line;
        EXPECT_TRUE(std::regex_match(j["t"].get<std::string>(), isoStamp)) << line;
    }

    // Taken before the run, so the stamps are slightly later; the 120 s tolerance covers start-up
    // and streaming.
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const CliRun epoch = RunCli(port + "--format csv --time unix");
    ASSERT_EQ(epoch.exitCode, 0);
    const auto stamped = Lines(epoch.out);
    ASSERT_EQ(stamped.size(), 4u);
    for (size_t i = 1; i < stamped.size(); ++i) {
        const std::string t = Split(stamped[i])[0];
        // Ten digits before the point rule out relative times and milliseconds.
        EXPECT_TRUE(std::regex_match(t, std::regex(R"(\d{10}\.\d{6})"))) << t;
        EXPECT_NEAR(std::stod(t), now, 120.0) << t;
    }

    // Without --format the lines are text. The pattern stops at the value's first digit, so only
    // the stamp and the gap after it are checked.
    const CliRun text = RunCli(port + "--time iso");
    ASSERT_EQ(text.exitCode, 0);
    for (const std::string& line : Lines(text.out))
        EXPECT_TRUE(
            std::regex_search(line, std::regex(R"(^\d{4}-\d\d-\d\dT[0-9:.]+[+-]\d\d:\d\d  \d)")))
            << line;
}
