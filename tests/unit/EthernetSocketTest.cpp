/*
 * Exercises the socket classes over real loopback connections to a server inside the test process.
 * A reader thread queues what arrives and announces data or a closed peer through the frame bus,
 * while the test thread takes the bytes out of the queue. Because these events come from other
 * threads, the tests poll for them with a time limit instead of assuming they have happened. Queue
 * limits and argument checks need no connection and use the base class alone.
 */
#include <gtest/gtest.h>

#include <netdb.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/FrameBus.h"
#include "platform/Messages.h"
#include "sim/TcpServer.h"
#include "transport/EthernetSocket.h"

namespace {
// Polls every 2 ms. The condition is tested before the clock, so one that already holds passes
// even with no time left, and it gets a last look after the final sleep.
bool WaitFor(const std::function<bool()>& done, int ms = 3000) {
    // The steady clock keeps the limit right if the system time is changed meanwhile.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Counts the bus messages. The counters are atomic because the handler can run on the reader
// thread while the test reads them. Declare it before the socket that uses its bus, so that it is
// destroyed after it.
struct BusRecorder {
    CFrameBus bus;
    std::atomic<int> data{0}, closed{0};
    BusRecorder() {
        bus.SetHandler([this](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
            if (msg == WM_SOCKET_DATA) ++data;
            if (msg == WM_SOCKET_CLOSED) ++closed;
            return 0;
        });
    }
};

TEST(EthernetSocket, TakesAtMost4096BytesAcrossBlocks) {
    CCESocket socket;
    socket.QueueBlockForTest(std::vector<uint8_t>(3000, 'a'));
    socket.QueueBlockForTest(std::vector<uint8_t>(3000, 'b'));
    std::vector<uint8_t> buffer(8192);
    // One call gives at most 4096 bytes: all 3000 of the first block and 1096 of the second, which
    // leaves 1904.
    EXPECT_EQ(socket.GetData(buffer.data(), buffer.size()), 4096u);
    EXPECT_EQ(buffer[2999], 'a');
    EXPECT_EQ(buffer[3000], 'b');
    EXPECT_EQ(socket.QueuedBytes(), 1904u);
    // A partly read block stays in the queue and counts as one.
    EXPECT_EQ(socket.QueuedBlocks(), 1u);
    EXPECT_EQ(socket.GetData(buffer.data(), buffer.size()), 1904u);
    EXPECT_EQ(socket.GetData(buffer.data(), buffer.size()), 0u);
    EXPECT_EQ(socket.QueuedBlocks(), 0u);
    // An empty block is passed over without copying from it.
    socket.QueueBlockForTest({});
    socket.QueueBlockForTest({'c'});
    EXPECT_EQ(socket.GetData(buffer.data(), buffer.size()), 1u);
    EXPECT_EQ(buffer[0], 'c');
    EXPECT_EQ(socket.QueuedBlocks(), 0u);
}

// The calls follow the life of a socket: connecting before Create, creating twice, a port one past
// 65535, then sending before a connection exists. Each failure sets its own code.
TEST(EthernetSocket, RefusesBadArgumentsWithTheirCodes) {
    CCESocket socket;
    EXPECT_FALSE(socket.Connect("127.0.0.1", 5000));
    EXPECT_EQ(socket.LastError(), SOCKERR_NOT_A_SOCKET);
    ASSERT_TRUE(socket.Create());
    EXPECT_FALSE(socket.Create());
    EXPECT_EQ(socket.LastError(), SOCKERR_ACCESS);
    EXPECT_FALSE(socket.Connect("127.0.0.1", 65536));
    EXPECT_EQ(socket.LastError(), SOCKERR_INVALID_ARGUMENT);
    EXPECT_EQ(socket.Send(reinterpret_cast<const uint8_t*>("*VER"), 4), -1);
    EXPECT_EQ(socket.LastError(), SOCKERR_NOT_CONNECTED);
    EXPECT_FALSE(socket.SendText("*VER"));
}

TEST(EthernetSocket, RefusedConnectionIsReportedInWords) {
    CTcpSimServer server;
    // Port 0 lets the system pick a free port. Stopping the server then leaves a number that was
    // just shown to be usable but has no listener.
    ASSERT_TRUE(server.Listen(0));
    const uint16_t port = server.Port();
    server.Stop();  // nothing listens there now
    CCESocket socket;
    ASSERT_TRUE(socket.Create());
    EXPECT_FALSE(socket.Connect("127.0.0.1", port));
    // The system's own error number comes through here, not one of the SOCKERR codes.
    EXPECT_EQ(socket.LastError(), ECONNREFUSED);
    EXPECT_EQ(socket.LastErrorText(), "Connection refused");
    EXPECT_EQ(socket.State(), CCESocket::STATE_CREATED);
}

TEST(EthernetSocket, ReceivesQueuesAndNotifiesPerBlock) {
    CTcpSimServer server;
    std::string received;
    std::mutex lock;
    server.SetReceiver([&](const uint8_t* d, size_t n) {
        // The receiver runs apart from the test thread, so both sides take the lock before
        // touching the text.
        std::lock_guard<std::mutex> g(lock);
        received.append(reinterpret_cast<const char*>(d), n);
    });
    ASSERT_TRUE(server.Listen(0));
    BusRecorder recorder;
    CMySocket socket(&recorder.bus);
    ASSERT_TRUE(socket.Create());
    // A host name is looked up, where the machine can resolve "localhost" at all
    // (a minimal system may have no hosts file).
    addrinfo hints{};
    // Limits the lookup to IPv4, the family of the fallback address 127.0.0.1.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    const bool named = getaddrinfo("localhost", nullptr, &hints, &found) == 0;
    if (found) freeaddrinfo(found);
    ASSERT_TRUE(socket.Connect(named ? "localhost" : "127.0.0.1", server.Port()));
    EXPECT_EQ(socket.State(), CCESocket::STATE_CONNECTED);
    EXPECT_TRUE(socket.ReaderRunning());
    EXPECT_TRUE(socket.SendText("*VER"));
    // TCP may deliver the text in pieces, so the wait is for the whole of it.
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> g(lock);
        return received == "*VER";
    }));
    // A client's connect can succeed before the server has accepted it, so sending waits until the
    // server has its client.
    ASSERT_TRUE(WaitFor([&] { return server.HasClient(); }));
    server.Send("+1.0e-3\r\n");
    ASSERT_TRUE(WaitFor([&] { return recorder.data >= 1; }));
    EXPECT_EQ(socket.TakeReceived(4096), "+1.0e-3\r\n");
    EXPECT_EQ(recorder.closed, 0);
}

TEST(EthernetSocket, PeerClosePostsClosedAndLocalCloseDoesNot) {
    CTcpSimServer server;
    ASSERT_TRUE(server.Listen(0));
    {
        BusRecorder recorder;
        CMySocket socket(&recorder.bus);
        ASSERT_TRUE(socket.Create());
        ASSERT_TRUE(socket.Connect("127.0.0.1", server.Port()));
        ASSERT_TRUE(WaitFor([&] { return server.HasClient(); }));
        server.DropClient();
        ASSERT_TRUE(WaitFor([&] { return recorder.closed == 1; }));
        // The state may change only after the closed message is out, so it is waited for as well.
        EXPECT_TRUE(WaitFor([&] { return socket.State() == CCESocket::STATE_NONE; }));
        socket.Close();
        // Closing after the peer did must not post a second message.
        EXPECT_EQ(recorder.closed, 1);
    }
    {
        BusRecorder recorder;
        CMySocket socket(&recorder.bus);
        ASSERT_TRUE(socket.Create());
        ASSERT_TRUE(socket.Connect("127.0.0.1", server.Port()));
        // The count of 2 shows that this block's connection was accepted, not just the earlier
        // one.
        ASSERT_TRUE(WaitFor([&] { return server.HasClient() && server.ClientsAccepted() == 2; }));
        socket.Close();
        EXPECT_EQ(socket.State(), CCESocket::STATE_NONE);
        EXPECT_FALSE(socket.ReaderRunning());
        // Absence cannot be waited for, so a stray message gets 20 ms to show up.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(recorder.closed, 0);
        // The socket can be created and connected again after a local close.
        ASSERT_TRUE(socket.Create());
        ASSERT_TRUE(socket.Connect("127.0.0.1", server.Port()));
    }
}

// Present only in builds with the leak checker.
extern "C" void __lsan_ignore_object(const void*) __attribute__((weak));

TEST(EthernetSocket, ClosingFromTheClosedNotificationDoesNotHang) {
    // Without a dispatcher the notification runs on the reader thread, and the
    // handler's disconnect closes the socket from there.
    CTcpSimServer server;
    ASSERT_TRUE(server.Listen(0));
    // The reader thread may still be returning through the bus when the test
    // ends, as with the program's own bus, which lives until the end.
    CFrameBus& bus = *new CFrameBus;
    // The weak symbol is null where the checker is not linked in, so its address is tested before
    // the call.
    if (__lsan_ignore_object) __lsan_ignore_object(&bus);  // kept on purpose
    CMySocket socket(&bus);
    std::atomic<bool> handled{false};
    bus.SetHandler([&](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
        if (msg == WM_SOCKET_CLOSED) {
            // Runs on the reader thread itself, so Close must not wait for that thread to end.
            socket.Close();
            // Set after Close returns, so a Close that hangs leaves it false and the wait below
            // fails.
            handled = true;
        }
        return 0;
    });
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.Connect("127.0.0.1", server.Port()));
    ASSERT_TRUE(WaitFor([&] { return server.HasClient(); }));
    server.DropClient();
    EXPECT_TRUE(WaitFor([&] { return handled.load(); }));
}
}  // namespace
