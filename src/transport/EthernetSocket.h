// The TCP client link of an Ethernet channel: a connected stream socket, a
// reader thread that queues every received block, and the take of up to
// 4096 queued bytes. The monitor is the server; the program only connects.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/ChannelTransport.h"

class CFrameBus;

// Socket error codes as the channel reports them (the classic socket numbers).
constexpr int SOCKERR_ACCESS = 10013;
constexpr int SOCKERR_BAD_ADDRESS = 10014;
constexpr int SOCKERR_INVALID_ARGUMENT = 10022;
constexpr int SOCKERR_NOT_A_SOCKET = 10038;
constexpr int SOCKERR_ALREADY_CONNECTED = 10056;
constexpr int SOCKERR_NOT_CONNECTED = 10057;

// The lock of every socket's receive queue (one for the process).
std::mutex& SocketQueueLock();

class CCESocket : public CChannelTransport {
public:
    enum { STATE_NONE = 0, STATE_CLOSING = 1, STATE_CREATED = 2, STATE_CONNECTED = 3 };
    static constexpr size_t MAX_TAKE = 4096;

    CCESocket();
    ~CCESocket() override;
    CCESocket(const CCESocket&) = delete;
    CCESocket& operator=(const CCESocket&) = delete;

    // Creates the TCP stream socket with lingering off. False (error stored)
    // when creation fails or a socket already exists.
    bool Create();
    // Connects to host (dotted quad or a name to look up) and port; starts the reader.
    bool Connect(const std::string& host, unsigned port);
    // Sends every byte; the count sent, or -1 (error stored).
    long Send(const uint8_t* data, long length);
    // Copies up to 4096 queued bytes (fewer when capacity is smaller).
    size_t GetData(uint8_t* buffer, size_t capacity);
    void Close() override;

    int State() const { return m_nState; }
    int LastError() const { return m_nLastError; }
    // A plain description of the last error (for messages to the user).
    std::string LastErrorText() const;
    size_t QueuedBytes() const;
    size_t QueuedBlocks() const;
    bool ReaderRunning() const { return m_nThreadState != 0; }

    // CChannelTransport
    bool SendText(const std::string& bytes) override;
    std::string TakeReceived(size_t maxBytes) override;
    void ClearReceived() override;

    // Test seam: queues a block as the reader thread would (no notification).
    void QueueBlockForTest(const std::vector<uint8_t>& block) { QueueBlock(block); }

protected:
    virtual void OnDataQueued() {}
    // True when the block was taken by the override and must not be queued.
    virtual bool OnReceive(const uint8_t* /*data*/, size_t /*length*/) { return false; }
    virtual void OnClosed(bool /*flag*/) {}

private:
    void ReaderThread();
    void QueueBlock(const std::vector<uint8_t>& block);
    void JoinReader();

    struct Block {
        std::vector<uint8_t> data;
        size_t readPos = 0;
    };
    std::atomic<int> m_socket{-1};
    std::atomic<int> m_nState{STATE_NONE};
    std::atomic<int> m_nLastError{0};
    std::atomic<bool> m_bData{false};
    std::atomic<int> m_nThreadState{0};
    size_t m_nRecvSize = 1024;
    std::deque<Block> m_queue;  // guarded by SocketQueueLock()
    size_t m_nQueuedBytes = 0;  // guarded by SocketQueueLock()
    std::thread m_reader;
    std::mutex m_threadLock;  // start/join of the reader
};

// The channel's socket: notifies the main frame by posting WM_SOCKET_DATA
// for every queued block and WM_SOCKET_CLOSED when the peer ends the link.
class CMySocket : public CCESocket {
public:
    explicit CMySocket(CFrameBus* owner) : m_pOwner(owner) {}
    ~CMySocket() override { Close(); }
    void SetOwner(CFrameBus* owner) { m_pOwner = owner; }

protected:
    void OnDataQueued() override;
    void OnClosed(bool flag) override;

private:
    std::atomic<CFrameBus*> m_pOwner;
};

// True when something accepts a TCP connection at host:port within 3 s (the
// connection is closed again at once): a monitor that is still away is not
// sent the whole connection sequence.
bool TcpListening(const std::string& host, unsigned port);
