// The monitor's replies to the program's queries, three ways:
//   0. every reply parser called on the text directly;
//   1. the serial settings sequence (ReadSettings) against a pseudo-terminal
//      whose "monitor" answers each command with the next reply of the input,
//      so ReadReply's NUL removal and Windows-1252 conversion, the MONOBOX
//      "*F02" settings, "*SNN" serial cut and "*CMD" head data are all reached;
//   2. identification and settings over a TCP or Bluetooth link that answers
//      the same way.
// Whatever the replies, the settings taken from them are finite numbers.
//
// Input: byte 0 chooses the family (mod 12) and the way (div 12 mod 3); the
// rest is the replies, one after another, separated by 0xFF bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "monitor/CommandExchange.h"
#include "monitor/MeasureSettings.h"
#include "monitor/MonitorChannel.h"
#include "platform/SerialPort.h"
#include "processing/UnitRanges.h"

namespace {
std::vector<std::string> SplitReplies(const uint8_t* data, size_t size) {
    std::vector<std::string> replies(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF) replies.emplace_back();
        else replies.back() += static_cast<char>(data[i]);
    }
    return replies;
}

// Hands out the replies in order, one per command.
struct ReplyScript {
    std::vector<std::string> replies;
    size_t next = 0;
    std::string Next() { return next < replies.size() ? replies[next++] : std::string(); }
};

// A link whose monitor answers every command with the next reply.
class CScriptedTransport : public CRecordingTransport {
public:
    explicit CScriptedTransport(ReplyScript& script) : m_script(script) {}
    bool SendText(const std::string& bytes) override {
        if (bytes.find('*') != std::string::npos) received += m_script.Next();
        return true;
    }

private:
    ReplyScript& m_script;
};

// The serial monitor: every sleep of the channel looks at what the program
// wrote to the pseudo-terminal and answers each command ('*') with the next
// reply. Writes never block: a reply that does not fit is cut, as a full
// driver buffer would.
class CPtyMonitorClock : public CFuzzClock {
public:
    void Sleep(uint32_t ms) override {
        CFuzzClock::Sleep(ms);
        Answer();
    }
    void SleepMicroseconds(uint64_t us) override {
        CFuzzClock::SleepMicroseconds(us);
        Answer();
    }
    // A reply read waits on the port and looks at the tick: each look lets
    // 50 ms of this clock pass and the monitor answer, so a reply that never
    // ends runs out of time in a few looks.
    // Its time is not real time: a wait on the port lasts a millisecond.
    double Scale() const override { return 0.001; }
    uint32_t GetTickCount() const override {
        auto* self = const_cast<CPtyMonitorClock*>(this);
        self->CFuzzClock::Sleep(50);
        self->Answer();
        return CFuzzClock::GetTickCount();
    }
    void Answer() {
        if (masterFd < 0 || !script) return;
        uint8_t buffer[512];
        long n;
        while ((n = ::read(masterFd, buffer, sizeof buffer)) > 0) {
            for (long i = 0; i < n; ++i) {
                if (buffer[i] != '*') continue;
                const std::string reply = script->Next();
                if (!reply.empty()) (void)!::write(masterFd, reply.data(), std::min<size_t>(reply.size(), 2048));
            }
        }
    }
    void Drain() {
        uint8_t buffer[512];
        while (masterFd >= 0 && ::read(masterFd, buffer, sizeof buffer) > 0) {
        }
    }

    int masterFd = -1;
    ReplyScript* script = nullptr;
};

PseudoTerminal g_pty;
CPtyMonitorClock* g_ptyClock = nullptr;

void CheckSettings(const CMonitorChannel& c) {
    for (float v : {c.m_fMultiplier.load(), c.m_fOffset.load(), c.m_fTriggerLevel.load()})
        FUZZ_CHECK(std::isfinite(v), "a setting read from a reply is finite");
    FUZZ_CHECK(c.m_nTurboState >= -1 && c.m_nTurboState <= 18, "turbo state from a state line");
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzClock();
    int keepSlave = -1;
    if (OpenPseudoTerminal(g_pty, &keepSlave)) {
        ::fcntl(g_pty.masterFd, F_SETFL, ::fcntl(g_pty.masterFd, F_GETFL) | O_NONBLOCK);
        g_ptyClock = new CPtyMonitorClock();
        g_ptyClock->masterFd = g_pty.masterFd;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int family = data[0] % 12;
    const int way = (data[0] / 12) % 3;
    ReplyScript script{SplitReplies(data + 1, size - 1)};

    if (way == 0) {
        const std::string& text = script.replies[0];
        CMonitorChannel channel;
        channel.m_nFamily = family;
        std::string model;
        IdentifyFamily(text, &model);
        channel.ParseIdentification(text);
        channel.ParseRegisterDump(text);
        channel.ParseMonoboxSettings(text);
        channel.ParseHeadData(text);
        for (const char* command : {"*GAS", "*GAN", "*GAT", "*GUO", "*GUM", "*GEF", "*F01", "*STQ"})
            ApplySettingsReply(channel, command, text);
        ParseStateOfCharge(text);
        TrimReply(text);
        ParseStateLine(text);
        CheckSettings(channel);
        FUZZ_CHECK(channel.m_headData.empty() || channel.m_headData.size() == 256, "head data block");
        return 0;
    }

    if (way == 1) {
        if (!g_ptyClock) return 0;
        g_ptyClock->Drain();
        CMonitorChannel channel;
        channel.m_pClock = g_ptyClock;
        if (!channel.OpenPort(g_pty.slavePath, 115200)) return 0;
        channel.m_nFamily = family;
        g_ptyClock->script = &script;
        channel.ReadSettings();
        g_ptyClock->script = nullptr;
        channel.ClosePort();
        g_ptyClock->Drain();
        CheckSettings(channel);
        return 0;
    }

    CMonitorChannel channel;
    auto link = std::make_shared<CScriptedTransport>(script);
    if (data[0] & 1) {
        channel.m_pBleLink = link;
        channel.m_linkKind = LinkKind::Bluetooth;
    } else {
        channel.m_pSocket = link;
        channel.m_linkKind = LinkKind::Tcp;
    }
    channel.Identify();
    if (channel.m_nFamily == FAMILY_NONE) channel.m_nFamily = family;
    channel.ReadSettingsByTransport();
    channel.GetStateOfCharge();
    CheckSettings(channel);
    channel.m_linkKind = LinkKind::None;
    return 0;
}
