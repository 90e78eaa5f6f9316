// kestrava-cli convert: tidy CSV and JSON-lines copies of acquisition files
// that the real recorder wrote, read back by Python's csv and json modules.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CliRunner.h"

namespace {
// The process number keeps test programs that run side by side apart. Within one process the same
// name gives the same path, so each test uses names of its own.
std::string TempFile(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("kestrava-cli-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

// Binary mode keeps every \r\n as it is in the file. A file that cannot be opened reads as an
// empty string.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A shell command's standard output and exit code.
CliRun RunShell(const std::string& command) {
    CliRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    // The output has been read to its end by now; pclose then waits for the shell. A shell ended
    // by a signal has no exit code and gives -1. Error output is in run.out only if the command
    // redirects it there.
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The data lines of an acquisition file as its bytes have them: the fields
// of each non-empty line after the titles (line 18), without the empty one
// after the last tab.
struct SourceLines {
    std::vector<std::string> titles;
    std::vector<std::vector<std::string>> lines;
};

// getline reports no empty field after a final tab, so "0\t0.5\t" gives two fields. Empty fields
// between tabs are kept, and the positions of the later ones stay right.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) fields.push_back(field);
    return fields;
}

SourceLines ReadSource(const std::string& bytes) {
    SourceLines source;
    size_t start = 0;
    for (int number = 1; start <= bytes.size(); ++number) {
        size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(start, end - start);
        if (number == 18)
            source.titles = Fields(line);
        else if (number > 18 && !line.empty())
            source.lines.push_back(Fields(line));
        start = end + 2;
    }
    return source;
}

// Python reads the two copies back: {"csv": [rows as dicts], "jsonl": [objects]}.
nlohmann::json ReadBackWithPython(const std::string& csvPath, const std::string& jsonlPath) {
    // DictReader gives every cell as a string, while the JSON objects keep their numbers and
    // nulls. The checks therefore convert the CSV side with stod and read the other side with its
    // type.
    const std::string script =
        "import csv, json, sys\n"
        "rows = list(csv.DictReader(open(sys.argv[1], encoding='utf-8', newline='')))\n"
        "objects = [json.loads(line) for line in open(sys.argv[2], encoding='utf-8')]\n"
        "print(json.dumps({'csv': rows, 'jsonl': objects}))\n";
    const std::string scriptPath = TempFile("read-back.py");
    // The unnamed stream is closed at the end of this statement, so the script is complete on disk
    // before Python starts.
    std::ofstream(scriptPath) << script;
    const CliRun run = RunShell("python3 " + scriptPath + " " + csvPath + " " + jsonlPath);
    std::filesystem::remove(scriptPath);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    // A failed run returns a null value instead of parsing an error text; the caller's check for
    // an object then stops the test.
    return run.exitCode == 0 ? nlohmann::json::parse(run.out) : nlohmann::json();
}

// Records with `arguments`, converts the file both ways and checks the copies
// against the file, line by line.
void RecordConvertAndReadBack(const std::string& arguments, const std::string& unit,
                              bool statistics) {
    SCOPED_TRACE(arguments);
    const std::string file = TempFile("convert.acq"), csv = TempFile("convert.csv"),
                      jsonl = TempFile("convert.jsonl");
    // The second argument of RunCli adds error output to the text returned, which is how the empty
    // output of the CSV conversion below can show that there was no warning.
    const CliRun record = RunCli(arguments + " --overwrite --file " + file + " </dev/null", true);
    ASSERT_EQ(record.exitCode, 0) << record.out;
    const CliRun toCsv = RunCli("convert " + file + " --to csv --output " + csv, true);
    ASSERT_EQ(toCsv.exitCode, 0) << toCsv.out;
    EXPECT_EQ(toCsv.out, "");  // no warning for a file the recorder wrote
    ASSERT_EQ(RunCli("convert " + file + " --to jsonl --output " + jsonl).exitCode, 0);
    const SourceLines source = ReadSource(Read(file));
    const nlohmann::json back = ReadBackWithPython(csv, jsonl);
    // Removed before the comparisons, whose ASSERT lines return early and would leave the files
    // behind.
    for (const auto& path : {file, csv, jsonl}) std::filesystem::remove(path);
    ASSERT_TRUE(back.is_object());

    const auto& rows = back["csv"];
    const auto& objects = back["jsonl"];
    ASSERT_EQ(rows.size(), objects.size());
    ASSERT_FALSE(rows.empty());
    // The "row" column that tells values from statistics exists only in a copy of a file with
    // statistics titles.
    EXPECT_EQ(rows[0].contains("row"), statistics);
    const std::string measurement = "measurement_" + unit;
    // Holds only while the caller passes --index, --date and --second; the fixed positions line[0]
    // to line[3] below rest on the same columns.
    const size_t dataColumns = 4;  // Index, Date, Second, Measurement
    // With statistics there are 10 titles, which leaves 6 fields a record. Without them this is 0,
    // and the loop that steps by it is not entered, since such a line ends after its four data
    // fields.
    const size_t recordFields = source.titles.size() - dataColumns;
    const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)");
    size_t row = 0, records = 0;
    // Walks the source lines and the rows of the copies together. A line gives one value row and
    // then one row for each record on it: a line of 10 fields moves row on by two, a line of 4 by
    // one.
    for (const auto& line : source.lines) {
        ASSERT_LT(row, rows.size());
        const auto& r = rows[row];
        const auto& o = objects[row];
        // The default lets a copy without the "row" column pass as values.
        EXPECT_EQ(r.value("row", "value"), "value");
        EXPECT_EQ(o["index"].get<long>(), std::stol(line[0]));
        EXPECT_EQ(r["index"], line[0]);
        // Only the form of the time is checked here, together with its being the same in both
        // copies.
        EXPECT_TRUE(std::regex_match(o["time"].get<std::string>(), iso)) << o["time"];
        EXPECT_EQ(r["time"], o["time"]);
        EXPECT_DOUBLE_EQ(o["second_s"].get<double>(), std::stod(line[2]));
        EXPECT_DOUBLE_EQ(o[measurement].get<double>(), std::stod(line[3]));
        EXPECT_DOUBLE_EQ(std::stod(r[measurement].get<std::string>()), std::stod(line[3]));
        ++row;
        // Records follow one another on the line, so with 6 fields each they start at 4, 10 and so
        // on.
        for (size_t at = dataColumns; at < line.size(); at += recordFields) {
            ASSERT_LT(row, rows.size());
            EXPECT_EQ(rows[row]["row"], "statistics");
            EXPECT_EQ(objects[row]["index"].get<long>(), std::stol(line[0]));
            EXPECT_TRUE(objects[row][measurement].is_null());
            EXPECT_DOUBLE_EQ(objects[row]["average_" + unit].get<double>(), std::stod(line[at]));
            // The standard deviation is the last field of a record. Checking the first and the
            // last one shows that the record was cut at the right places.
            EXPECT_DOUBLE_EQ(std::stod(rows[row]["std_deviation_" + unit].get<std::string>()),
                             std::stod(line[at + recordFields - 1]));
            ++row;
            ++records;
        }
    }
    // Rows left over at the end of the copies would have escaped the loop; this catches them.
    EXPECT_EQ(row, rows.size());
    EXPECT_EQ(records > 0, statistics);
}

const char kHeader[] =
    "Channel #:\tChannel 0\t\r\nConnection:\t/dev/ttyUSB0\t\r\nModel "
    "Name:\tTALVEN\t\r\nFirmware:\t1.0\t\r\n"
    "Name:\tHEAD\t\r\nSerial Name:\t123\t\r\nRange Min:\tN/A\t\r\nRange "
    "Max:\tN/A\t\r\nMultiplier:\t1.000000\t\r\n"
    "Offset:\t0.000000W\t\r\nWavelength:\t1064 nm\t\r\nMode:\tPower\t\r\nTrigger Level:\tN/A\t\r\n"
    "Sample Rate:\t10 per Second\r\nTotal Duration:\t00:00:00:02\r\n\r\n"
    "----------------------------------------------------------------------------------\r\n";
}  // namespace

TEST(CommandLineConvert, FilesTheRecorderWroteReadBackInPython) {
    // These columns are needed by the checks, which address the fields by position.
    const std::string columns = " --index --date --second";
    RecordConvertAndReadBack("--demo TALVEN record --duration 3s --stats --stats-run 1s" + columns,
                             "W", true);
    RecordConvertAndReadBack("--demo TALVEN record --duration 1s" + columns, "W", false);
    RecordConvertAndReadBack(
        "--demo QUILLON record --every 1 --pulses 12 --stats --stats-pulses 4" + columns, "J",
        true);
    RecordConvertAndReadBack("--demo QUILLON record --every 2 --pulses 4" + columns, "J", false);
}

TEST(CommandLineConvert, OddLinesAreKeptAndNamed) {
    // Two records on one line, "Out" and "nan", a title this program does not
    // write (with a Windows-1252 µ), fields that are no whole record, and a
    // last line cut short.
    const std::string file = TempFile("odd.acq");
    std::ofstream(file, std::ios::binary)
        << kHeader
        << "Index\tDate\tMeasurement\tTemp \xB5"
           "C\tAverage Value\tMaximum Value\tMinimum Value\tRMS Stability\t"
           "PTP Stability\tStd Deviation\t\r\n"
           "\r\n0\t14:05:09, Monday, December 14, 2026\t0.500000000000\t21.5\t"
           "\r\n1\t14:-5:09, Monday, December 14, 2026\tnan\t21.6\t"
           "\r\n2\t14:05:10, Monday, December 14, "
           "2026\t0.700000000000\t21.7\t0.6\tOut\t0.5\t1\t2\t0.1\t"
           "0.65\t0.8\t0.5\t1.5\t2.5\t0.2\t"
           "\r\n3\t14:05:11, Monday, December 04, 2026\t0.8\t21.8\t1\t2\t"
           "\r\n4\t14:05:1";
    const CliRun csv = RunCli("convert " + file + " --to csv");
    EXPECT_EQ(csv.exitCode, 0);
    EXPECT_EQ(csv.out,
              "row,index,time,measurement_W,temp_\xC2\xB5"
              "c,average_W,maximum_W,minimum_W,rms_stability_percent,"
              "ptp_stability_percent,std_deviation_W\n"
              "value,0,2026-12-14T14:05:09,0.5,21.5,,,,,,\n"
              "value,1,,,21.6,,,,,,\n"
              "value,2,2026-12-14T14:05:10,0.7,21.7,,,,,,\n"
              "statistics,2,2026-12-14T14:05:10,,,0.6,,0.5,1,2,0.1\n"
              "statistics,2,2026-12-14T14:05:10,,,0.65,0.8,0.5,1.5,2.5,0.2\n"
              "value,3,2026-12-04T14:05:11,0.8,21.8,,,,,,\n"
              "value,4,,,,,,,,,\n");
    // The CSV run above leaves error output out, which is why its text could be compared whole;
    // here the warnings are wanted and the copy is not.
    const CliRun warnings =
        RunCli("convert " + file + " --to jsonl --output /dev/null --overwrite", true);
    EXPECT_EQ(warnings.exitCode, 0);
    // Written through, never renamed over: the device stays a device.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    for (const char* warning :
         {"line 23 has 2 fields beyond its columns that are not whole statistics records",
          "line 24 has 2 of its 4 columns",
          "2 cells were not a number or date as the column holds; written empty"})
        EXPECT_NE(warnings.out.find(warning), std::string::npos) << warning << "\n" << warnings.out;

    // Every column appears in the object, with null where the line has no statistics. The
    // temperature stays the string "21.5" since its title is not one the converter knows, while
    // the measurement becomes a number.
    const CliRun jsonl = RunCli("convert " + file + " --to jsonl");
    EXPECT_EQ(
        jsonl.out.substr(0, jsonl.out.find('\n')),
        "{\"row\":\"value\",\"index\":0,\"time\":\"2026-12-14T14:05:09\",\"measurement_W\":0.5,"
        "\"temp_\xC2\xB5"
        "c\":\"21.5\",\"average_W\":null,\"maximum_W\":null,\"minimum_W\":null,"
        "\"rms_stability_percent\":null,\"ptp_stability_percent\":null,\"std_deviation_W\":null}");
    std::filesystem::remove(file);
}

TEST(CommandLineConvert, ADamagedFileNamesItsFirstFaultsAndCountsTheRest) {
    const std::string file = TempFile("damaged.acq");
    {
        // The inner block closes the stream, so that all lines are on disk before the converter
        // runs.
        std::ofstream out(file, std::ios::binary);
        out << kHeader << "Index\tMeasurement\t\r\n";
        for (int i = 0; i < 25; ++i) out << "\r\n" << i << "\t";
    }
    const CliRun run = RunCli("convert " + file + " --to csv --output /dev/null --overwrite", true);
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    // A link given as --output stays a link; the file it points to gets the copy.
    const std::string target = TempFile("damaged-target.csv"), link = TempFile("damaged-link.csv");
    // create_symlink throws if the name is already taken.
    std::filesystem::remove(link);
    { std::ofstream(target) << "old\n"; }
    std::filesystem::create_symlink(target, link);
    EXPECT_EQ(RunCli("convert " + file + " --to csv --output " + link + " --overwrite", true).exitCode, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // Read by the target's own name: the new header in place of "old" shows that the copy went
    // through the link.
    std::ifstream copied(target);
    std::string header;
    std::getline(copied, header);
    EXPECT_EQ(header, "index,measurement_W");
    std::filesystem::remove(link);
    std::filesystem::remove(target);
    std::filesystem::remove(file);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("line 39 has 1 of its 2 columns\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("line 40 has"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("5 more lines with fields missing or left over\n"), std::string::npos)
        << run.out;
}

TEST(CommandLineConvert, RefusesWhatItCannotConvert) {
    const std::string file = TempFile("refuse.acq"), other = TempFile("refuse.txt"),
                      out = TempFile("refuse.csv");
    std::ofstream(file, std::ios::binary) << kHeader << "Index\tMeasurement\t\r\n\r\n0\t0.5\t";
    std::ofstream(other) << "time,value\n0,1\n";
    std::ofstream(out) << "earlier copy";
    // Exit code 2 stands for arguments that cannot be accepted, such as an unknown format or an
    // output equal to the input; 1 stands for a file that cannot be read, is of another kind or
    // may not be replaced.
    const struct {
        std::string arguments;
        int exitCode;
        const char* message;
    } cases[] = {
        {"convert " + other + " --to csv", 1,
         "it does not start with the 15 header lines of an acquisition file"},
        {"convert /kestrava-no-such-file.acq --to csv", 1,
         "Cannot read /kestrava-no-such-file.acq."},
        {"convert " + file + " --to xml", 2, "xml"},
        {"convert " + file, 2, "--to"},
        {"convert " + file + " --to csv --output " + file + " --overwrite", 2,
         "cannot replace the file it is made from"},
        {"convert " + file + " --to csv --output " + out + " </dev/null", 1,
         "exists: not overwritten"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(c.arguments, true);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << c.arguments << "\n" << run.out;
    }
    // None of the refused runs may have touched the existing copy. The conversion after it also
    // shows that the source survived the attempt to write over it.
    EXPECT_EQ(Read(out), "earlier copy");
    EXPECT_EQ(RunCli("convert " + file + " --to csv --output " + out + " --overwrite").exitCode, 0);
    EXPECT_EQ(Read(out), "index,measurement_W\n0,0.5\n");
    for (const auto& path : {file, other, out}) std::filesystem::remove(path);
}

TEST(CommandLineConvert, ThePandasExampleOfTheFileFormatReadsARecording) {
    // pandas comes as a Debian package: the system's Python has it where another one first on PATH
    // may not.
    std::string python;
    // Takes the first interpreter that can import pandas, the one on PATH before the system's own.
    for (const char* candidate : {"python3", "/usr/bin/python3"}) {
        if (RunShell(std::string(candidate) + " -c 'import pandas' 2>/dev/null").exitCode == 0) {
            python = candidate;
            break;
        }
    }
    if (python.empty()) GTEST_SKIP() << "pandas is not installed";
    // The first Python block of docs/file-format.md, on a recording with statistics.
    const std::string doc = Read(std::string(KESTRAVA_SOURCE_DIR) + "/docs/file-format.md");
    const size_t begin = doc.find("```python\n");
    ASSERT_NE(begin, std::string::npos);
    const size_t end = doc.find("```", begin + 10);
    // The opening fence with its line end is 10 characters long, so the block starts at begin + 10
    // and ends before the next fence.
    std::string snippet = doc.substr(begin + 10, end - begin - 10);
    const std::string file = TempFile("pandas.acq");
    const size_t name = snippet.find("\"power.acq\"");
    ASSERT_NE(name, std::string::npos);
    // Puts the recording in place of the name in the document, 11 characters with its quotes. The
    // test depends on that name and on the variables data and statistics used by the line appended
    // below.
    snippet.replace(name, 11, "\"" + file + "\"");
    snippet +=
        "print(len(data), len(statistics), str(data['Date'].dtype), ' '.join(data.columns))\n";
    const std::string script = TempFile("pandas.py");
    std::ofstream(script) << snippet;
    ASSERT_EQ(RunCli("--demo TALVEN record --duration 2s --stats --stats-run 1s --index --date "
                     "--second --overwrite "
                     "--file " +
                     file + " </dev/null")
                  .exitCode,
              0);
    const SourceLines source = ReadSource(Read(file));
    size_t withRecord = 0;
    // Adds 1 for each line with more than the four data fields, that is, with at least one record.
    for (const auto& line : source.lines) withRecord += line.size() > 4;
    // Error output is merged in so that a Python traceback appears in the failure message.
    const CliRun run = RunShell(python + " " + script + " 2>&1");
    for (const auto& path : {file, script}) std::filesystem::remove(path);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out,
              std::to_string(source.lines.size()) + " " + std::to_string(withRecord) +
                  " datetime64[ns] Index Date Second Measurement Average Value Maximum Value "
                  "Minimum Value RMS Stability PTP Stability Std Deviation\n");
}
