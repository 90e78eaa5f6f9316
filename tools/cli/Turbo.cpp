/*
 * Switches turbo on and off for a channel and turns the outcome of a start into a message and an
 * exit code.
 */
#include "cli/Turbo.h"

#include <cstdio>

#include "cli/CliSession.h"
#include "monitor/MonitorChannel.h"
#include "platform/UserInterface.h"

int TurboOn(CMonitorChannel& c) {
    const TurboStart start = c.StartTurbo();
    switch (start.result) {
        case TurboStart::Result::AutoRangeOnly:
            c.Report("In order to enable the turbo mode please remove the automatic range");
            return EXIT_COMMAND;
        case TurboStart::Result::NoBinaryStream:
            std::fprintf(stderr, "This monitor has no binary stream\n");
            return EXIT_COMMAND;
        case TurboStart::Result::RangeRefused:
            std::fprintf(stderr, "The range could not be set\n");
            return EXIT_COMMAND;
        case TurboStart::Result::NotTaken:
        // Both leave the switch because the automatic range may have been turned off even when the
        // turbo command was not taken; the user is told of that first, and NotTaken becomes
        // EXIT_COMMAND only afterwards.
        case TurboStart::Result::On: break;
    }
    // Empty when there is no range change to tell of.
    if (!start.fixedRange.empty())
        std::fprintf(stderr,
                     "Turbo needs a fixed range: the automatic range is off, the range stays at %s.\n",
                     start.fixedRange.c_str());
    if (start.result == TurboStart::Result::NotTaken) {
        std::fprintf(stderr, "The monitor did not take the turbo command\n");
        return EXIT_COMMAND;
    }
    return EXIT_OK;
}

bool TurboOff(CMonitorChannel& c) { return c.StopTurbo(); }
