// What channels report reaches the owner's sink named after the channel it
// comes from, from whatever thread reports it; without a sink of the owner's
// it goes to the channel's user interface.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/ChannelNotice.h"
#include "monitor/MonitorChannel.h"
#include "platform/Clock.h"
#include "platform/UserInterface.h"

namespace {
// One owner of several channels: every notice, in the order received.
class COwnerLog {
public:
    NoticeSink Sink() {
        return [this](const ChannelNotice& n) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_notices.push_back(n);
        };
    }
    // "kind text" of one channel's notices, progress counted, not listed.
    std::vector<std::string> Of(const CMonitorChannel* source, int* progress = nullptr) {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<std::string> out;
        for (const ChannelNotice& n : m_notices) {
            if (n.source != source) continue;
            if (n.kind == ChannelNotice::Kind::WaitProgress) {
                if (progress) ++*progress;
                continue;
            }
            const char* kinds[] = {"message", "wait-begin", "wait-text", "wait-progress",
                                   "wait-end"};
            out.push_back(std::string(kinds[static_cast<int>(n.kind)]) + " " + n.title +
                          (n.title.empty() ? "" : "|") + n.text);
        }
        return out;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_notices.size();
    }

private:
    std::mutex m_lock;
    std::vector<ChannelNotice> m_notices;
};

void Prepare(CMonitorChannel& c, CClock& clock, CUserInterface& ui) {
    c.m_pClock = &clock;
    c.m_pUi = &ui;
    c.m_nFamily = FAMILY_QUILLON;
    c.m_nHeadType = HEAD_POWER;
    c.SetModeCode(MODE_POWER);
}
}  // namespace

TEST(ChannelNotice, TwoChannelsReportToOneOwnerEachUnderItsOwnName) {
    CScaledClock clock(0.001);
    CRecordingUserInterface uiA, uiB;
    CMonitorChannel a, b;
    Prepare(a, clock, uiA);
    Prepare(b, clock, uiB);
    COwnerLog owner;
    a.SetNoticeSink(owner.Sink());
    b.SetNoticeSink(owner.Sink());

    // Both report at the same time, each from its own thread (no link: every
    // command fails, and the all-range zero runs its wait).
    std::thread ta([&] {
        a.m_nHeadType = HEAD_POWER_DBM;
        a.m_bAutoScale = true;
        a.SetMultiplier(3.0f);
        a.Zero(true, false);
    });
    std::thread tb([&] {
        b.SetTriggerLevel(20.0f);
        b.SetSampleRate(0);
        b.SetOffset(0.5f);
    });
    ta.join();
    tb.join();

    int progress = 0;
    EXPECT_EQ(owner.Of(&a, &progress),
              (std::vector<std::string>{
                  "message Set multiplier failed. Please disconnect, connect and try again.",
                  "message Set zero offset failed. Please disconnect, connect and try again.",
                  "wait-begin Please wait...|Wait for me to do my stuff...",
                  "wait-text Zeroing all ranges.",
                  "wait-end ",
              }));
    EXPECT_EQ(progress, 500);
    EXPECT_EQ(owner.Of(&b),
              (std::vector<std::string>{
                  "message Set trigger level failed. Please disconnect, connect and try again.",
                  "message Please enter a value between 1 and 200",
                  "message Set offset failed. Please disconnect, connect and try again.",
              }));
    // The owner shows them: the channels' user interfaces saw none.
    EXPECT_TRUE(uiA.Calls().empty());
    EXPECT_TRUE(uiB.Calls().empty());

    // Without the owner's sink, a channel shows on its user interface again.
    const size_t before = owner.Count();
    a.SetNoticeSink(nullptr);
    a.SetAttenuator(7);
    EXPECT_EQ(uiA.Messages(),
              std::vector<std::string>{"Program Error - Please restart the application (V1 002)"});
    EXPECT_EQ(owner.Count(), before);
}

TEST(ChannelNotice, AWrappingOwnerKeepsWhatWasShownBefore) {
    // The command-line tool counts messages over the sink it was given.
    CScaledClock clock(0.001);
    CRecordingUserInterface ui;
    CMonitorChannel c;
    Prepare(c, clock, ui);
    int messages = 0;
    const NoticeSink shown = c.CurrentNoticeSink();
    c.SetNoticeSink([&](const ChannelNotice& n) {
        messages += n.kind == ChannelNotice::Kind::Message;
        shown(n);
    });
    c.SetMultiplier(2.0f);
    EXPECT_EQ(messages, 1);
    EXPECT_EQ(ui.Messages(),
              std::vector<std::string>{
                  "Set multiplier failed. Please disconnect, connect and try again."});
}
