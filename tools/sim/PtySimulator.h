// Runs a simulated monitor on a pseudo-terminal: the program opens SlavePath() as its
// serial port. A thread of its own waits on the master end (a few milliseconds at most),
// hands received bytes to the monitor, lets it advance, and writes each reply in one write.
//
//   CScaledClock clock(0.05);                       // the program's clock, shared
//   SimOptions options;  options.family = FAMILY_QUILLON;  options.head = "energy";
//   options.clock = &clock;
//   CPtySimulator sim(options);  sim.Start();
//   channel.OpenSerialChannel(sim.SlavePath(), 115200);   // sim.Monitor().State(), .Log() …
//
// Unplugged and plugged back (a USB adapter knocked out and put back in):
//
//   sim.SetLinkPath("/tmp/k/monitor");   // a stable name, as /dev/serial/by-id gives one
//   sim.Start();                          // /tmp/k/monitor -> /dev/pts/4
//   sim.Unplug();                         // pts 4 hangs up, /tmp/k/monitor is gone
//   sim.Replug();                         // "/dev/pts/5": a new pair, the monitor powered on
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

    // Opens the pseudo-terminal and starts the thread; false when no pair could be opened
    // or the link (SetLinkPath) could not be made.
    bool Start();
    // Path of the slave end ("/dev/pts/N"); empty before Start. A new one after Replug.
    std::string SlavePath() const;
    // Stops the thread, closes the pair and removes the link.
    void Stop();
    // Closes the link as a monitor unplugged mid-stream: the master end goes away and the
    // program's reads fail. The simulator stays stopped.
    void CloseLink();
    bool LinkOpen() const { return m_bLinkOpen.load(); }

    // Keeps a symbolic link at path to the slave end: made at Start (at once when started),
    // replaced in one step at each Replug, absent while unplugged, removed at Stop. False,
    // with errno, when path exists and is no symbolic link (EEXIST) or the link cannot be
    // made; the simulator then keeps no link.
    bool SetLinkPath(const std::string& path);
    std::string LinkPath() const;
    // Unplugs the monitor: the master end goes away as with CloseLink (a program reading the
    // slave sees a hang-up) and the link is removed. False when not started or already away.
    bool Unplug();
    // Between Unplug and a successful Replug.
    bool Unplugged() const { return m_bUnplugged.load(); }
    // Plugs the monitor back after Unplug (or after the monitor closed the link): a new pair,
    // the link pointing at its slave, the monitor in its power-on state (CSimMonitor::
    // PowerCycle) carrying the SetReturnSerial serial when one was set. Returns the new slave
    // path; empty when the link is open, the simulator is not started, or no pair or link
    // could be made (it then stays unplugged).
    std::string Replug();
    // Head serial number of the monitor that comes back at Replug; empty: the same monitor.
    void SetReturnSerial(const std::string& serial);

    CSimMonitor& Monitor() { return m_monitor; }
    // Baud rate the program set on the slave end (0 when unknown).
    int CurrentBaud() const;

private:
    void Run();
    bool BaudAccepted() const;
    void Queue(const std::string& bytes);
    void FlushQueue();
    void CloseFds();
    bool OpenPairLocked();
    void JoinThreadLocked();
    void StartThreadLocked();

    static constexpr size_t kMaxQueuedBytes = 1 << 20;

    CSimMonitor m_monitor;
    // Start, Stop, Unplug, Replug and the link, one caller at a time.
    mutable std::mutex m_control;
    std::string m_strSlavePath;
    std::string m_strLinkPath;
    std::string m_strReturnSerial;
    bool m_bStarted = false;
    bool m_bLinkMade = false;  // the link at m_strLinkPath is ours
    std::atomic<bool> m_bUnplugged{false};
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
