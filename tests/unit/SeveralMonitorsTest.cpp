// The pure parts of a run over several monitors: the pairing of "stream
// --ratio", the monitors' names, their files and the ratio's A/B.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/MonitorNames.h"
#include "processing/RatioPairing.h"

namespace {
// What a run of events gives: the ratio of each A by its tag (nothing: no row).
struct PairingRun {
    CRatioPairing pairing;
    std::vector<std::pair<uint64_t, std::optional<double>>> settled;
    void Take(const std::vector<CRatioPairing::Settled>& out) {
        for (const auto& s : out) settled.emplace_back(s.tag, s.ratio);
    }
    void A(double t, double v, uint64_t tag) { Take(pairing.AddA(t, v, tag)); }
    void B(double t, double v) { Take(pairing.AddB(t, v)); }
    void Finish() { Take(pairing.Finish()); }
    std::optional<double> Ratio(uint64_t tag) const {
        for (const auto& s : settled)
            if (s.first == tag) return s.second;
        ADD_FAILURE() << "tag " << tag << " never settled";
        return std::nullopt;
    }
};
}  // namespace

TEST(RatioPairing, PairsEachValueWithTheNearestWithinItsPeriod) {
    PairingRun run;
    run.A(0.0, 1.0, 0);  // the first value has no period: no ratio
    run.B(0.25, 10.0);
    run.B(0.75, 4.0);
    run.A(1.0, 2.0, 1);  // period 1: open until a B comes at or after it
    EXPECT_EQ(run.settled.size(), 1u);
    run.B(1.25, 8.0);  // as near as 0.75: a tie goes to the earlier value
    ASSERT_EQ(run.settled.size(), 2u);
    EXPECT_FALSE(run.Ratio(0).has_value());
    EXPECT_DOUBLE_EQ(*run.Ratio(1), 0.5);
    run.A(1.25, 6.0, 2);  // a B at the same moment settles it at once
    ASSERT_EQ(run.settled.size(), 3u);
    EXPECT_DOUBLE_EQ(*run.Ratio(2), 0.75);
}

TEST(RatioPairing, ALaterValueOfBThatIsNearerWins) {
    PairingRun run;
    run.A(1.0, 1.0, 0);
    run.B(1.1, 5.0);  // 0.9 before the next A
    run.A(2.0, 3.0, 1);
    EXPECT_EQ(run.settled.size(), 1u);  // 2.0 waits: a nearer B may come
    run.B(2.1, 1.5);                    // 0.1 after it: nearer than 0.9 before
    ASSERT_EQ(run.settled.size(), 2u);
    EXPECT_DOUBLE_EQ(*run.Ratio(1), 2.0);
}

TEST(RatioPairing, NoRowWithoutAUsableValueOfB) {
    const struct {
        const char* what;
        std::vector<std::pair<double, double>> bs;  // (time, value)
    } cases[] = {
        {"no value of B at all", {}},
        {"B too old: before A's previous value", {{0.5, 2.0}}},
        {"B too late: more than a period after", {{3.5, 2.0}}},
        {"the nearest B is exactly 0", {{1.75, 4.0}, {2.125, 0.0}}},
    };
    for (const auto& c : cases) {
        // A at 0, 1 and 2 (tags 0, 1, 2), the values of B where they fall.
        PairingRun run;
        size_t next = 0;
        for (uint64_t tag = 0; tag < 3; ++tag) {
            for (; next < c.bs.size() && c.bs[next].first < tag; ++next) run.B(c.bs[next].first, c.bs[next].second);
            run.A(static_cast<double>(tag), 1.0, tag);
        }
        for (; next < c.bs.size(); ++next) run.B(c.bs[next].first, c.bs[next].second);
        run.Finish();
        ASSERT_EQ(run.settled.size(), 3u) << c.what;
        EXPECT_FALSE(run.Ratio(2).has_value()) << c.what;
    }
}

TEST(RatioPairing, TimePassingSettlesOpenValuesInOrder) {
    PairingRun run;
    run.A(0.0, 1.0, 0);
    run.A(1.0, 4.0, 1);
    run.A(1.5, 6.0, 2);  // 1.0's window (up to 2.0) is still open
    EXPECT_EQ(run.settled.size(), 1u);
    run.A(2.6, 8.0, 3);  // past 1.0 + 1.0 and 1.5 + 0.5: both settle, no B
    ASSERT_EQ(run.settled.size(), 3u);
    EXPECT_EQ(run.settled[1].first, 1u);
    EXPECT_EQ(run.settled[2].first, 2u);
    run.B(2.7, 2.0);  // settles 2.6 at once
    ASSERT_EQ(run.settled.size(), 4u);
    EXPECT_DOUBLE_EQ(*run.Ratio(3), 4.0);
}

TEST(MonitorNames, ModelAndSerialOrThePortMadeUnique) {
    EXPECT_EQ(MonitorLabel("TALVEN", "215678", "/dev/ttyUSB0"), "TALVEN 215678");
    EXPECT_EQ(MonitorLabel("TALVEN", "", "/dev/ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(UniqueNames({"TALVEN 1", "QUILLON 2", "TALVEN 1", "TALVEN 1-2", "TALVEN 1"}),
              (std::vector<std::string>{"TALVEN 1", "QUILLON 2", "TALVEN 1-2", "TALVEN 1-2-2", "TALVEN 1-3"}));
}

TEST(MonitorNames, AFileEachWithTheNameBeforeTheSuffix) {
    EXPECT_EQ(FilesForMonitors("out/run.acq", {"TALVEN 215678", "/dev/pts/3", "TALVEN 215678-2"}),
              (std::vector<std::string>{"out/run_TALVEN_215678.acq", "out/run_dev_pts_3.acq",
                                        "out/run_TALVEN_215678-2.acq"}));
    EXPECT_EQ(FilesForMonitors("run", {"A B", "A:B"}), (std::vector<std::string>{"run_A_B", "run_A_B-2"}));
}

TEST(MonitorNames, RatioByNameOrPlace) {
    const std::vector<std::string> names{"TALVEN 215678", "/dev/pts/3", "QUILLON 9"};
    const struct {
        const char* text;
        size_t a, b;  // 9: refused
    } cases[] = {
        {"1/2", 0, 1},
        {"talven 215678/QUILLON 9", 0, 2},
        {"3//dev/pts/3", 2, 1},  // the port's own slashes
        {"/dev/pts/3/1", 1, 0},
        {"1/1", 9, 9},
        {"1/4", 9, 9},
        {"TALVEN/2", 9, 9},
        {"12", 9, 9},
    };
    for (const auto& c : cases) {
        size_t a = 9, b = 9;
        std::string error;
        const bool resolved = ResolveRatio(c.text, names, a, b, error);
        EXPECT_EQ(resolved, c.a != 9) << c.text << ": " << error;
        if (resolved) {
            EXPECT_EQ(a, c.a) << c.text;
            EXPECT_EQ(b, c.b) << c.text;
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}
