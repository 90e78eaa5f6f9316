// Runs a simulated monitor on a pseudo-terminal: the program opens SlavePath() as its
// serial port. A thread of its own waits on the master end (a few milliseconds at most),
// hands received bytes to the monitor, lets it advance, and writes each reply in one write.
//
//   CScaledClock clock(0.05);                       // the program's clock, shared
//   SimOptions options;  options.family = FAMILY_QUILLON;  options.head = "energy";
//   options.clock = &clock;
//   CPtySimulator sim(options);  sim.Start();
//   channel.OpenSerialChannel(sim.SlavePath(), 115200);   // sim.Monitor().State(), .Log() …
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "sim/SimMonitor.h"

class CPtySimulator {
public:
    explicit CPtySimulator(const SimOptions& options = {});
    ~CPtySimulator();
    CPtySimulator(const CPtySimulator&) = delete;
    CPtySimulator& operator=(const CPtySimulator&) = delete;

    // Opens the pseudo-terminal and starts the thread; false when no pair could be opened.
    bool Start();
    // Path of the slave end ("/dev/pts/N"); empty before Start.
    std::string SlavePath() const { return m_strSlavePath; }
    // Stops the thread and closes the pair.
    void Stop();
    // Closes the link as a monitor unplugged mid-stream: the master end goes away and the
    // program's reads fail. The simulator stays stopped.
    void CloseLink();
    bool LinkOpen() const { return m_bLinkOpen.load(); }

    CSimMonitor& Monitor() { return m_monitor; }
    // Baud rate the program set on the slave end (0 when unknown).
    int CurrentBaud() const;

private:
    void Run();
    bool BaudAccepted() const;
    void Queue(const std::string& bytes);
    void FlushQueue();
    void CloseFds();

    static constexpr size_t kMaxQueuedBytes = 1 << 20;

    CSimMonitor m_monitor;
    std::string m_strSlavePath;
    std::atomic<int> m_nMasterFd{-1};
    std::atomic<int> m_nSlaveFd{-1};
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bCloseRequested{false};
    std::atomic<bool> m_bLinkOpen{false};
    // Written and flushed on the simulator thread only.
    std::deque<std::string> m_queue;
    size_t m_nQueuedBytes = 0;
};
