// Recognition of unterminated commands by the simulated monitor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/MonitorFamily.h"
#include "sim/SimCommandParser.h"

namespace {
// One millisecond in nanoseconds. The parser's gap, CheckGap and realNs are all given in
// nanoseconds, while tick is in milliseconds, which is why FeedPaced divides by this for the tick.
constexpr int64_t kMs = 1000000;

// Comparing whole vectors of these checks the number and order of the commands as well as their
// text, so a command split in two or reported twice fails the case.
struct Received {
    std::string text;
    bool known;
    bool operator==(const Received& o) const { return text == o.text && known == o.known; }
};

// Feeds bytes one at a time, 5 ms apart, checking for a quiet gap before each byte as the
// transport does; '~' in the input stands for a pause of 60 ms.
std::vector<Received> FeedPaced(const std::string& bytes, int family) {
    // The 40 ms gap lies between the 5 ms byte spacing and the 60 ms pause of '~', so only a '~'
    // can end a command by silence.
    CSimCommandParser parser(family, 40 * kMs);
    int64_t now = 0;
    for (char c : bytes) {
        if (c == '~') {
            now += 60 * kMs;
            // In an input such as "*PWM120~" no byte follows the pause, so this check is the only
            // thing that can end the command.
            parser.CheckGap(now);
            continue;
        }
        now += 5 * kMs;
        parser.CheckGap(now);
        SimByteTime t;
        t.realNs = now;
        t.tick = static_cast<uint32_t>(now / kMs);
        parser.Feed(static_cast<uint8_t>(c), t);
    }
    // There is no gap check after the last byte, so a command still open is missing from the
    // result: "*PWM1000" without '~' expects an empty list.
    std::vector<Received> out;
    for (const auto& c : parser.Take()) out.push_back({c.text, c.known});
    return out;
}

struct Case {
    const char* name;
    int family;
    std::string input;
    std::vector<Received> expected;
};

TEST(SimCommandParser, RecognisesCommandsByMnemonicAndLength) {
    // The same text can be complete or not depending on the family: "*ANT" ends at once for
    // MONOBOX but needs one more character for TALVEN. In "*SC~S05*GAS" the gap cuts off "*SC",
    // "S05" is dropped because it has no '*', and "*GAS" is read normally. The noise case keeps 32
    // characters, the '*' and 31 letters, and drops the other 9.
    const std::vector<Case> cases = {
        {"plain", FAMILY_TALVEN, "*VER", {{"*VER", true}}},
        {"back to back", FAMILY_TALVEN, "*CSU*PWC01064*SCS05", {{"*CSU", true}, {"*PWC01064", true}, {"*SCS05", true}}},
        {"garbage skipped", FAMILY_TALVEN, std::string("\x00\xffzz\r\n", 6) + "*GAS", {{"*GAS", true}}},
        {"three-letter mnemonic", FAMILY_TALVEN, "*ET1*SS11", {{"*ET1", true}, {"*SS11", true}}},
        {"eight-character numbers", FAMILY_TALVEN, "*MUL000001.5*OFF-00000.5*ADD00001e-5",
         {{"*MUL000001.5", true}, {"*OFF-00000.5", true}, {"*ADD00001e-5", true}}},
        {"trigger both forms", FAMILY_TALVEN, "*STL5.00*STL50.0", {{"*STL5.00", true}, {"*STL50.0", true}}},
        {"sample rate", FAMILY_QUILLON_ZR, "*SSR0005000*AVG008", {{"*SSR0005000", true}, {"*AVG008", true}}},
        {"anticipation with argument", FAMILY_TALVEN, "*ANT1*ANT0", {{"*ANT1", true}, {"*ANT0", true}}},
        {"MONOBOX anticipation bare", FAMILY_MONOBOX, "*ANT*ANF*CMW", {{"*ANT", true}, {"*ANF", true}, {"*CMW", true}}},
        {"MONOBOX bare *ANT then a quiet line", FAMILY_MONOBOX, "*ANT~", {{"*ANT", true}}},
        {"HQZ zero is a bare *OFF", FAMILY_HQZ, "*OFF*ADD000001.5", {{"*OFF", true}, {"*ADD000001.5", true}}},
        {"wavelength in micrometres ends at its decimal", FAMILY_TALVEN, "*PWM120.0", {{"*PWM120.0", true}}},
        {"wavelength ended by the next command", FAMILY_TALVEN, "*PWM120*VER", {{"*PWM120", true}, {"*VER", true}}},
        {"wavelength ended by a quiet gap", FAMILY_TALVEN, "*PWM120~", {{"*PWM120", true}}},
        {"bare variable mnemonic is not a command", FAMILY_TALVEN, "*PWM~", {{"*PWM", false}}},
        {"5 ms pauses do not end a command", FAMILY_TALVEN, "*PWM1000", {}},
        {"unknown mnemonic waits for the next '*'", FAMILY_TALVEN, "*XYZ12*VER", {{"*XYZ12", false}, {"*VER", true}}},
        {"cut command is ignored", FAMILY_TALVEN, "*SCS1*VER", {{"*SCS1", false}, {"*VER", true}}},
        {"cut by a quiet gap", FAMILY_TALVEN, "*SC~S05*GAS", {{"*SC", false}, {"*GAS", true}}},
        {"long noise is cut", FAMILY_TALVEN, "*" + std::string(40, 'A'), {{"*" + std::string(31, 'A'), false}}},
    };
    for (const auto& c : cases) EXPECT_EQ(FeedPaced(c.input, c.family), c.expected) << c.name;
}

TEST(SimCommandParser, StampsFirstAndLastByte) {
    // No gap is given and CheckGap is not called, so the command ends by its length alone.
    CSimCommandParser parser(FAMILY_TALVEN);
    const std::string text = "*VER";
    for (size_t i = 0; i < text.size(); ++i) {
        SimByteTime t;
        // The four bytes get ticks 100, 104, 108 and 112. The command must carry the stamp of '*'
        // as first and that of 'R' as last, 12 ms apart on the counter too.
        t.tick = 100 + 4 * static_cast<uint32_t>(i);
        t.counter = static_cast<int64_t>(t.tick) * kMs;
        t.realNs = t.counter;
        parser.Feed(static_cast<uint8_t>(text[i]), t);
    }
    const auto commands = parser.Take();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].first.tick, 100u);
    EXPECT_EQ(commands[0].last.tick, 112u);
    EXPECT_EQ(commands[0].last.counter - commands[0].first.counter, 12 * kMs);
}
}  // namespace
