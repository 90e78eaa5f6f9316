// The simulated monitor on a pseudo-terminal, driven through the slave end as a serial port.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/SerialPort.h"
#include "sim/PtySimulator.h"

namespace {
// A failed ASSERT leaves only this function, which has to return void for it; the calling test
// goes on.
void WritePaced(CSerialPort& port, const std::string& command) {
    for (char c : command) {
        ASSERT_TRUE(port.WriteByte(static_cast<uint8_t>(c), 100));
        // Real time passes here, since the simulator runs behind a real pseudo-terminal and not on
        // a manual clock.
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
}

// Reads until a line end arrives or timeoutMs passes.
std::string ReadLine(CSerialPort& port, int timeoutMs) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end && out.find("\r\n") == std::string::npos) {
        // The short wait brings the loop back to its deadline check when nothing arrives.
        if (!port.WaitReadable(5)) continue;
        uint8_t buffer[256];
        const long n = port.Read(buffer, sizeof buffer);
        // On a read error the text received so far is returned, so the caller's comparison shows
        // how far the reply got.
        if (n < 0) break;
        out.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
    }
    return out;
}

TEST(PtySimulator, AnswersACommandWrittenByteByByte) {
    SimOptions options;
    options.family = FAMILY_QUILLON;
    CPtySimulator sim(options);
    // Has to come before SlavePath is used to open the port.
    ASSERT_TRUE(sim.Start());
    CSerialPort port;
    ASSERT_EQ(port.Open(sim.SlavePath(), 115200), SerialOpenError::None);
    WritePaced(port, "*VER");
    EXPECT_EQ(ReadLine(port, 2000), "QUILLON Version 2.3\r\n");
    EXPECT_TRUE(sim.Monitor().WaitForCommand("*VER", 0));
    EXPECT_EQ(sim.CurrentBaud(), 115200);

    sim.CloseLink();
    EXPECT_FALSE(sim.LinkOpen());
    uint8_t buffer[16];
    port.WaitReadable(100);
    // Both an error (below 0) and no data (0) are accepted; only further bytes fail.
    EXPECT_LE(port.Read(buffer, sizeof buffer), 0) << "nothing but an error or silence after the close";
    sim.Stop();
}

TEST(PtySimulator, IgnoresCommandsAtAnotherBaudRate) {
    SimOptions options;
    options.answerBauds = {57600};
    CPtySimulator sim(options);
    ASSERT_TRUE(sim.Start());
    CSerialPort port;
    ASSERT_EQ(port.Open(sim.SlavePath(), 9600), SerialOpenError::None);
    WritePaced(port, "*VER");
    // The full 150 ms always pass when the simulator is silent, so the timeout is kept short.
    EXPECT_EQ(ReadLine(port, 150), "");
    port.Close();
    // The simulator keeps running while the port is reopened, so the command ignored at 9600 must
    // not spoil the one sent at 57600.
    ASSERT_EQ(port.Open(sim.SlavePath(), 57600), SerialOpenError::None);
    WritePaced(port, "*VER");
    EXPECT_EQ(ReadLine(port, 2000), "TALVEN Version 1.10\r\n");
}
}  // namespace
