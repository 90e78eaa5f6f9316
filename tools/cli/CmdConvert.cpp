// "convert": a tidy CSV or JSON-lines copy of an acquisition file, for
// spreadsheets and data tools; no monitor is needed.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "cli/AcquisitionConvert.h"
#include "cli/CliSession.h"

namespace {
// The convert subcommand fills one static set of options while the command line is parsed, then
// its callback runs the conversion and stores the returned code as the tool's exit code. The input
// is streamed through ConvertAcquisition to standard output or to a file. Both ways end in one
// ConvertResult, whose warnings and error go to stderr, so standard output carries nothing but the
// copy.
struct ConvertOptions {
    std::string file;
    std::string to;
    std::string output;
    bool overwrite = false;
};

int Convert(const ConvertOptions& c) {
    std::ifstream in(c.file, std::ios::binary);
    std::error_code ec;
    if (!in || std::filesystem::is_directory(c.file, ec)) {
        std::fprintf(stderr, "Cannot read %s.\n", c.file.c_str());
        return EXIT_FAILURE_GENERAL;
    }
    const ConvertFormat format = c.to == "csv" ? ConvertFormat::Csv : ConvertFormat::JsonLines;
    ConvertResult result;
    if (c.output.empty() || c.output == "-") {
        result = ConvertAcquisition(in, std::cout, format);
        std::cout.flush();
        // Tested after the flush, since buffered output can fail as late as that; an error the
        // converter reported itself is kept.
        if (result.ok && !std::cout)
            result = {false, "the copy could not be written to standard output", {}, 0, 0};
    } else {
        // Compares the files rather than the spelling of their paths, so "a.txt" and "./a.txt"
        // count as one. This must come before the output is opened: truncating a written-through
        // link to the input would empty it.
        if (std::filesystem::exists(c.output, ec) &&
            std::filesystem::equivalent(c.file, c.output, ec)) {
            std::fprintf(stderr, "The copy cannot replace the file it is made from (%s).\n",
                         c.output.c_str());
            return EXIT_USAGE;
        }
        if (!MayReplaceFile(c.output, c.overwrite))
            return CCliSession::s_bInterrupted ? EXIT_INTERRUPTED : EXIT_FAILURE_GENERAL;
        // A file is written aside and renamed when whole: a failed copy leaves
        // no half file and an earlier one as it was. Anything else that is
        // already there (a device such as /dev/null, a pipe, a link) is written
        // through as it is: renaming over it would replace it.
        const auto kind = std::filesystem::symlink_status(c.output, ec).type();
        const bool aside = kind == std::filesystem::file_type::not_found ||
                           kind == std::filesystem::file_type::regular;
        // The name stays in the target's directory, so the rename does not cross file systems, and
        // the process id keeps concurrent runs apart: "out.csv" in process 4321 gives
        // "out.csv.part4321".
        const std::string partial = aside ? c.output + ".part" + std::to_string(::getpid()) : c.output;
        {
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            if (!out) {
                std::fprintf(stderr, "Cannot write %s.\n", c.output.c_str());
                return EXIT_FAILURE_GENERAL;
            }
            result = ConvertAcquisition(in, out, format);
            // Closing writes out what is still buffered, so the stream's state is final only after
            // it.
            out.close();
            if (result.ok && !out) result = {false, "the copy could not be written", {}, 0, 0};
        }
        // An earlier lookup may have left an error here; with no rename to reset it, the check
        // below would report a failure.
        ec.clear();
        if (aside && result.ok) std::filesystem::rename(partial, c.output, ec);
        if (result.ok && ec)
            result = {false, "the copy could not be put in place: " + ec.message(), {}, 0, 0};
        // Covers a failed rename too; a target written through directly is never removed.
        if (aside && !result.ok) std::filesystem::remove(partial, ec);
    }
    for (const auto& warning : result.warnings)
        std::fprintf(stderr, "%s: %s\n", c.file.c_str(), warning.c_str());
    if (!result.ok) {
        std::fprintf(stderr, "Cannot convert %s: %s.\n", c.file.c_str(), result.error.c_str());
        return EXIT_FAILURE_GENERAL;
    }
    return EXIT_OK;
}

const CCliCommand kConvert([](CLI::App& app, CliOptions&, int& exitCode) {
    // Static because the parser keeps references to these fields and fills them after this
    // function has returned.
    static ConvertOptions c;
    auto* cmd = app.add_subcommand(
        "convert",
        "Write a tidy CSV or JSON-lines copy of an acquisition file (no monitor needed)");
    cmd->add_option("file", c.file, "The acquisition file to convert")->required();
    cmd->add_option("--to", c.to,
                    "Format of the copy: csv (comma-separated, one header row) or jsonl "
                    "(one JSON object a line)")
        ->required()
        ->check(CLI::IsMember({"csv", "jsonl"}));
    cmd->add_option("--output", c.output, "File to write the copy to (default: standard output)");
    cmd->add_flag("--overwrite", c.overwrite,
                  "Replace an existing --output without asking (else a terminal is asked, and a "
                  "script is refused)");
    cmd->callback([&exitCode] { exitCode = Convert(c); });
});
}  // namespace
