// The "record" command's options and checks, for every caller that records
// an acquisition file the way the Acquisition page does.
#pragma once

#include <string>

#include "cli/RunSettings.h"

class CMonitorChannel;

struct RecordOptions {
    std::string file;
    int rate = 10;
    std::string per = "second";
    std::string duration = "0:0:10:0";
    int every = 1;
    int pulses = 10000;
    bool index = false, date = false, second = false;
    bool stats = false;
    std::string statsRun = "0:0:1:0";
    int statsPulses = 100;
    bool zero = false;
    bool turbo = false;
    RunSettings run;
    bool overwrite = false;
};

// Which of the options that belong to one kind of recording were given.
struct RecordGiven {
    bool rate = false, per = false, duration = false;  // power
    bool every = false, pulses = false;                // energy
    bool statsRun = false, statsPulses = false;
};

// What can be checked before the link opens: the lengths of time (read into
// D:H:M:S fields), the file's name and folder, a mode that is not recorded.
// The tool's exit code, with the reason in `refusal`.
int CheckRecordOptions(const RecordOptions& r, int durationFields[4], int statsRun[4],
                       std::string& refusal);
// What needs the connected monitor: a mode it records, options of the kind
// it records, a rate it can give. The tool's exit code, the reason in `refusal`.
int CheckRecordingOnMonitor(CMonitorChannel& ch, const RecordOptions& r, const RecordGiven& given,
                            std::string& refusal);
// The Acquisition and Statistics pages' settings for the recording.
void ConfigureRecording(CMonitorChannel& ch, const RecordOptions& r, const int durationFields[4],
                        const int statsRun[4]);
