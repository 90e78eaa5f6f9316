/*
 * Checks text conversion between Windows-1252 and UTF-8, a clock that runs faster than real time,
 * and the message bus with its typed payloads. A bus calls one handler for its messages. Once a
 * thread has called AttachDispatcher, a send from another thread waits until that thread pumps;
 * with no dispatcher the handler runs on the sender's own thread. SendPayload passes an object
 * through the last message argument, and PayloadHandler or PayloadOf turns that argument back into
 * the typed object.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "monitor/FrameDecoders.h"
#include "platform/Clock.h"
#include "platform/FrameBus.h"
#include "platform/Messages.h"
#include "platform/Text1252.h"

TEST(Text1252, RoundTripAndSpecialBytes) {
    EXPECT_EQ(Cp1252ToUtf8("\xB5W"), "\xC2\xB5W");          // µ
    EXPECT_EQ(Utf8ToCp1252("\xC2\xB5W"), "\xB5W");
    EXPECT_EQ(Cp1252ToUtf8("\x80"), "\xE2\x82\xAC");        // euro sign
    EXPECT_EQ(Utf8ToCp1252("\xE2\x82\xAC"), "\x80");
    EXPECT_EQ(Utf8ToCp1252("\xE4\xB8\xAD"), "?");           // not in the code page
    // The length 5 is needed to keep the final zero byte, since a string built from the bare
    // literal would end before it.
    EXPECT_EQ(Utf8LowBytes("*PWC\xC4\x80"), std::string("*PWC\x00", 5));  // U+0100 → low byte 0
    // Starts at 1 to leave out the zero byte. The range includes the five bytes that Windows-1252
    // leaves unassigned, so these need a reversible mapping too.
    for (int b = 1; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(one)), one) << b;
    }
}

TEST(ScaledClock, SleepsShorterTicksFaster) {
    // At a scale of 0.01 a sleep of 1000 ms takes about 10 ms of real time, while the tick count
    // still moves on by the full 1000.
    CScaledClock clock(0.01);
    const uint32_t tick = clock.GetTickCount();
    const auto start = std::chrono::steady_clock::now();
    clock.Sleep(1000);
    const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(real, 0.5);
    // Unsigned subtraction gives the right distance even if the 32-bit tick count wraps between
    // the two readings.
    EXPECT_GE(clock.GetTickCount() - tick, 1000u);
}

TEST(FrameBus, SendWaitsForTheDispatcherPostDoesNot) {
    CFrameBus bus;
    std::atomic<int> handled{0};
    bus.SetHandler([&](uint32_t msg, uintptr_t w, intptr_t) -> intptr_t {
        ++handled;
        return static_cast<intptr_t>(msg + w);
    });
    // Makes the test thread the dispatcher, so messages from elsewhere are handled only while this
    // thread pumps.
    bus.AttachDispatcher();
    bus.PostMessage(WM_SOCKET_DATA, 0, 0);
    EXPECT_EQ(handled, 0);  // posted: queued until the dispatcher pumps
    auto sent = std::async(std::launch::async, [&] { return bus.SendMessage(WM_SAMPLE_ARRIVED, 1, 0); });
    // Nobody pumps during these 50 ms, so the send must still be blocked. The loop after it pumps
    // in short turns until the sender has its answer.
    EXPECT_EQ(sent.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    while (sent.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) bus.Pump(5);
    EXPECT_EQ(sent.get(), static_cast<intptr_t>(WM_SAMPLE_ARRIVED + 1));
    EXPECT_EQ(handled, 2);
    // 7 + 1 = 8. Waiting for a pump here would deadlock, because the only thread that could pump
    // is the one sending.
    EXPECT_EQ(bus.SendMessage(7, 1, 0), 8);  // from the dispatcher itself: at once
}

TEST(FrameBus, ShutdownReleasesAWaitingSender) {
    CFrameBus bus;
    bus.SetHandler([](uint32_t, uintptr_t, intptr_t) -> intptr_t { return 1; });
    bus.AttachDispatcher();
    auto sent = std::async(std::launch::async, [&] { return bus.SendMessage(1, 0, 0); });
    // Gives the sender time to start waiting. If it is slower than that, its send meets a bus
    // already shut down and returns 0 as well, so the result does not depend on timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    bus.Shutdown();
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // The handler would have returned 1, so 0 shows that the shutdown ended the wait.
    EXPECT_EQ(sent.get(), 0);
    EXPECT_EQ(bus.SendMessage(1, 0, 0), 0);
}

TEST(FrameBus, WithoutDispatcherHandlersRunInline) {
    CFrameBus bus;
    std::thread::id where;
    bus.SetHandler([&](uint32_t, uintptr_t, intptr_t) -> intptr_t {
        where = std::this_thread::get_id();
        return 5;
    });
    // The join orders the write to where before the comparison below, so a plain variable is
    // enough.
    std::thread([&] { EXPECT_EQ(bus.SendMessage(1, 0, 0), 5); }).join();
    EXPECT_NE(where, std::this_thread::get_id());
}

// A message number paired with another payload type, or a payload given to a
// message that carries none, does not compile.
template <uint32_t Msg, class T, class = void>
struct CanSendPayload : std::false_type {};
// Chosen only when the SendPayload call is well-formed for this message number and type; otherwise
// substitution fails quietly and the primary template answers false.
template <uint32_t Msg, class T>
struct CanSendPayload<Msg, T,
                      std::void_t<decltype(SendPayload<Msg>(std::declval<CFrameBus&>(), uintptr_t{0},
                                                            std::declval<const T&>()))>>
    : std::true_type {};
// The positive cases matter as much as the negative ones: a trait that was false for everything
// would pass the latter.
static_assert(CanSendPayload<WM_SAMPLE_ARRIVED, std::string>::value);
static_assert(CanSendPayload<WM_BINARY_SAMPLE, BinarySampleRecord>::value);
static_assert(CanSendPayload<WM_BINARY_SAMPLE_BATCH, FrameBatch>::value);
static_assert(!CanSendPayload<WM_SAMPLE_ARRIVED, BinarySampleRecord>::value);
static_assert(!CanSendPayload<WM_BINARY_SAMPLE_BATCH, BinarySampleRecord>::value);
static_assert(!CanSendPayload<WM_BINARY_SAMPLE, std::string>::value);
static_assert(!CanSendPayload<WM_LINK_LOST, std::string>::value);

TEST(TypedMessages, PayloadReachesItsHandlerTyped) {
    CFrameBus bus;
    std::string seen;
    uintptr_t seenW = 0;
    auto handler = PayloadHandler<WM_BLE_VALUE_LINE>([&](uintptr_t w, const std::string& line) {
        seen = line;
        seenW = w;
        return intptr_t{5};
    });
    bus.SetHandler([&](uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t {
        // The wrapped handler takes the raw message arguments and hands the lambda a typed
        // reference.
        return msg == WM_BLE_VALUE_LINE ? handler(w, l) : -1;
    });
    const std::string line = "1.500e-01";
    EXPECT_EQ(SendPayload<WM_BLE_VALUE_LINE>(bus, 3, line), 5);
    EXPECT_EQ(seen, line);
    EXPECT_EQ(seenW, 3u);
    // A message that arrives without its payload reaches no handler code.
    seen.clear();
    // A last argument of 0 means no payload: the wrapper answers 0 itself, where the lambda would
    // have answered 5.
    EXPECT_EQ(bus.SendMessage(WM_BLE_VALUE_LINE, 0, 0), 0);
    EXPECT_TRUE(seen.empty());
}

TEST(FrameBatches, LongReadsSplitWithoutLosingRecords) {
    // No dispatcher is attached, so each batch is handled inside SendFrameBatches and the counts
    // are complete when it returns.
    CFrameBus bus;
    std::vector<size_t> counts;
    float sum = 0;
    bus.SetHandler([&](uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t {
        EXPECT_EQ(msg, WM_BINARY_SAMPLE_BATCH);
        // The first message argument carries the number of valid records, and only that many
        // entries are read.
        counts.push_back(w);
        const FrameBatch& batch = *PayloadOf<WM_BINARY_SAMPLE_BATCH>(l);
        for (size_t i = 0; i < w; ++i) sum += batch[i].value;
        return 0;
    });
    FrameBatch batch;
    std::vector<BinarySampleRecord> records(12000, BinarySampleRecord{3, 1.0f, 1.0f});
    SendFrameBatches(bus, records, batch);
    // 4999 + 4999 + 2002 = 12000.
    EXPECT_EQ(counts, (std::vector<size_t>{4999, 4999, 2002}));
    // Each record has the value 1, so the sum counts records. A float holds whole numbers of this
    // size exactly.
    EXPECT_FLOAT_EQ(sum, 12000.0f);
    counts.clear();
    SendFrameBatches(bus, {}, batch);
    EXPECT_EQ(counts, (std::vector<size_t>{0}));  // an empty read still reports
}
