/*
 * Runs CTransportDispatch against a fake socket and checks which value lines reach the frame.
 * OnSocketData takes bytes from the channel's socket and cuts them into lines, and each complete
 * line travels over the bus as a WM_ETHERNET_VALUE_LINE message, where the fixture's handler notes
 * it before passing it on. An unfinished line waits in m_socketLines for the next call. The
 * channel is the shared main channel, so the fixture has to put it back after each test.
 */
#include <gtest/gtest.h>

#include "app/core/FrameDispatch.h"
#include "app/core/TransportDispatch.h"
#include "monitor/ChannelTransport.h"
#include "monitor/MonitorChannel.h"
#include "platform/FrameBus.h"
#include "platform/Messages.h"

namespace {
class CFakeTransport : public CChannelTransport {
public:
    bool SendText(const std::string& bytes) override {
        sent += bytes;
        return true;
    }
    std::string TakeReceived(size_t maxBytes) override {
        // Hands out no more than was asked for and keeps the rest queued, which lets a test see
        // how much one notification takes.
        std::string out = incoming.substr(0, maxBytes);
        incoming.erase(0, out.size());
        return out;
    }
    void ClearReceived() override { incoming.clear(); }
    void Close() override { closed = true; }
    std::string incoming, sent;
    bool closed = false;
};

struct SocketFixture {
    CFrameBus bus;
    CFrameDispatch frame;
    CTransportDispatch transport{frame};
    CMonitorChannel& channel = MainChannel();
    std::shared_ptr<CFakeTransport> socket = std::make_shared<CFakeTransport>();
    std::vector<std::string> lines;
    SocketFixture() {
        transport.Install();
        // The handler captures this, so it must not be called after the fixture is gone.
        bus.SetHandler([this](uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t {
            if (msg == WM_ETHERNET_VALUE_LINE) lines.push_back(*PayloadOf<WM_ETHERNET_VALUE_LINE>(l));
            return frame.Handle(msg, w, l);
        });
        channel.m_pBus = &bus;
        channel.m_pSocket = socket;
        transport.m_nEthernetChannel = 0;
    }
    ~SocketFixture() {
        // The bus is a member and is about to be destroyed, so the channel has to go back to the
        // default one. The two flags are cleared because some tests set them, and the next test
        // would find them still set.
        channel.m_pSocket.reset();
        channel.m_pBus = &DefaultFrameBus();
        channel.m_bEthernetBusy = false;
        channel.m_bBinaryStream = false;
    }
};

TEST(TransportDispatch, SocketTextIsCutIntoLinesAndTheRestWaits) {
    SocketFixture f;
    f.socket->incoming = "+1.0e-3\r\n+2.0";
    f.transport.OnSocketData();
    EXPECT_EQ(f.lines, (std::vector<std::string>{"+1.0e-3"}));
    // The four bytes of "+2.0" are held back, since without a line end the number could still go
    // on.
    EXPECT_EQ(f.transport.m_socketLines.Pending(), 4u);
    f.socket->incoming = "e-3\r\n";
    f.transport.OnSocketData();
    EXPECT_EQ(f.lines, (std::vector<std::string>{"+1.0e-3", "+2.0e-3"}));
    EXPECT_EQ(f.transport.m_socketLines.Pending(), 0u);
}

TEST(TransportDispatch, ALineCutByAnExchangeIsDroppedNotGlued) {
    SocketFixture f;
    f.socket->incoming = "+1.0e-3\r\n+2.0";
    f.transport.OnSocketData();
    // An exchange takes the rest of that line with its reply.
    f.socket->incoming = "e-3\r\nAutoScale: 1\r\n";
    std::string reply;
    // The reply takes over the end of the cut line, so the "+2.0" held back has lost its rest. If
    // it were kept, the next line would come out as "+2.0+3.0e-3".
    EXPECT_TRUE(f.channel.ReadSocketReply(reply, ReplyEnd::Line));
    f.socket->incoming = "+3.0e-3\r\n";
    f.transport.OnSocketData();
    EXPECT_EQ(f.lines, (std::vector<std::string>{"+1.0e-3", "+3.0e-3"}));
}

TEST(TransportDispatch, BusyChannelLeavesTheQueueAlone) {
    SocketFixture f;
    f.socket->incoming = "reply\r\n";
    // While an exchange is running, the bytes belong to whoever waits for the reply, so they must
    // stay in the socket.
    f.channel.m_bEthernetBusy = true;
    f.transport.OnSocketData();
    EXPECT_TRUE(f.lines.empty());
    EXPECT_EQ(f.socket->incoming, "reply\r\n");
}

TEST(TransportDispatch, BinaryStreamKeepsTextPending) {
    SocketFixture f;
    f.socket->incoming = "abc\r\n";
    f.channel.m_bBinaryStream = true;
    f.transport.OnSocketData();
    EXPECT_TRUE(f.lines.empty());
    // All five bytes of "abc" and its line end were taken from the socket, but no line was cut
    // from them.
    EXPECT_EQ(f.transport.m_socketLines.Pending(), 5u);
}

TEST(TransportDispatch, TakesAtMost4096BytesPerNotification) {
    SocketFixture f;
    f.socket->incoming = std::string(5000, '1');
    f.transport.OnSocketData();
    EXPECT_EQ(f.transport.m_socketLines.Pending(), 4096u);
    EXPECT_EQ(f.socket->incoming.size(), 904u);
}

TEST(TransportDispatch, ValueLinesBeyondTheFloatRangeAreDropped) {
    SocketFixture f;
    std::vector<float> values;
    f.channel.m_onSample = [&values](float, float raw) { values.push_back(raw); };
    // 2e40 is above the largest float, about 3.4e38, and would turn into infinity. It is dropped
    // like the values that are no finite number to begin with.
    for (const char* line : {"+2.000000e+40", "nan", "-inf", "+1.500000e-03"})
        f.transport.OnValueLine(&f.channel, line);
    // The callback refers to the local vector, and the channel outlives this test.
    f.channel.m_onSample = nullptr;
    EXPECT_EQ(values, (std::vector<float>{1.5e-3f}));
}

TEST(TransportDispatch, NoEthernetChannelNoSplitting) {
    SocketFixture f;
    f.transport.m_nEthernetChannel = -1;
    f.socket->incoming = "x\r\n";
    f.transport.OnSocketData();
    EXPECT_TRUE(f.lines.empty());
}
}  // namespace
