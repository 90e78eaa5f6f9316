/*
 * Provides a TCP client socket whose reader thread collects incoming bytes in a queue, plus a
 * probe that tells whether a port accepts connections. Create makes the descriptor, Connect
 * resolves the host, waits a bounded time and starts the reader, and Send writes from the caller's
 * thread. The reader offers each block to OnReceive and otherwise queues it for GetData,
 * announcing it through OnDataQueued. Either Close or the reader ends a connection, and an atomic
 * change of m_nState decides which of the two closes the descriptor. CMySocket turns the
 * notifications into messages for its owner's bus.
 */
#include "transport/EthernetSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/Interrupt.h"
#include "platform/Messages.h"
#include "platform/Trace.h"
#include "platform/FrameBus.h"

namespace {
// Shares m_nLastError with system errno values and lies far above them, so LastErrorText can tell
// it apart.
constexpr int SOCKERR_HOST_NOT_FOUND = 11001;
// Covers the connection itself; a name lookup before it is not included.
constexpr int kConnectTimeoutSeconds = 5;
// A dead peer is found after about 5 + 3 × 2 s of silence, or 10 s after
// data it never acknowledged.
constexpr int kKeepAliveIdleSeconds = 5;
constexpr int kKeepAliveIntervalSeconds = 2;
constexpr int kKeepAliveProbes = 3;
constexpr unsigned kUserTimeoutMs = 10000;

void EnableKeepAlive(int fd);
}  // namespace

// One lock serves the queues of all sockets. It is created on first use, and a queue and its byte
// count change together under it.
std::mutex& SocketQueueLock() {
    static std::mutex lock;
    return lock;
}

CCESocket::CCESocket() = default;

CCESocket::~CCESocket() {
    Close();
    JoinReader();
    std::lock_guard<std::mutex> lock(SocketQueueLock());
    m_queue.clear();
    m_nQueuedBytes = 0;
}

bool CCESocket::Create() {
    // An open socket has to be closed before another can be created on the same object.
    if (m_socket >= 0) {
        m_nLastError = SOCKERR_ACCESS;
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_nLastError = errno;
        return false;
    }
    // Closing returns at once: no lingering on unsent data.
    linger off{};
    if (::setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off) != 0) {
        m_nLastError = errno;
        ::close(fd);
        return false;
    }
    m_nRecvSize = 1024;
    {
        std::lock_guard<std::mutex> lock(SocketQueueLock());
        // Unread data of an earlier connection is dropped here and not when that connection ends,
        // so the owner can still take the last bytes after a close.
        m_queue.clear();
        m_nQueuedBytes = 0;
    }
    // From here on the object owns the descriptor; the failures above had to close it themselves.
    m_socket = fd;
    m_nState = STATE_CREATED;
    return true;
}

namespace {
void EnableKeepAlive(int fd) {
    // A peer that vanishes without closing (a pulled cable, a dropped radio
    // link) sends no FIN: probes after kKeepAliveIdleSeconds of silence find
    // it, and unacknowledged data gives up after kUserTimeoutMs, so the link
    // is found lost in bounded time in every mode.
    const int on = 1, idle = kKeepAliveIdleSeconds, interval = kKeepAliveIntervalSeconds,
              count = kKeepAliveProbes;
    const unsigned userTimeout = kUserTimeoutMs;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}
}  // namespace

// Needs a socket fresh from Create. A failure closes nothing: the socket stays in the created
// state until Close, and m_nLastError holds the reason.
bool CCESocket::Connect(const std::string& host, unsigned port) {
    const int fd = m_socket;
    if (fd < 0) {
        m_nLastError = SOCKERR_NOT_A_SOCKET;
        return false;
    }
    if (m_nState > STATE_CREATED) {
        m_nLastError = SOCKERR_ALREADY_CONNECTED;
        return false;
    }
    // Tested before the cast to 16 bits, which would turn 65536 into port 0.
    if (port >= 65536) {
        m_nLastError = SOCKERR_INVALID_ARGUMENT;
        return false;
    }
    const std::string name = host.substr(0, 256);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, name.c_str(), &address.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) {
            m_nLastError = SOCKERR_HOST_NOT_FOUND;
            return false;
        }
        // The cast holds because the hints ask for IPv4 alone, and the address is copied out
        // before the list is freed.
        address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }
    // A monitor that does not answer should not hold the connection worker
    // for the system's minutes-long default, and Ctrl-C ends the wait: the
    // connection is made without blocking and waited for in short slices.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // After EINTR the connection attempt goes on in the background, so it is waited for just
        // like EINPROGRESS.
        if (errno != EINPROGRESS && errno != EINTR) {
            m_nLastError = errno;
            return false;
        }
        int waitedMs = 0;
        for (;;) {
            if (Interrupted()) {
                m_nLastError = EINTR;
                return false;
            }
            // Time is counted in slices, not read from a clock. A poll cut short by a signal
            // counts as a full slice, so the wait can end a little before 5 s.
            if (waitedMs >= kConnectTimeoutSeconds * 1000) {
                m_nLastError = ETIMEDOUT;
                return false;
            }
            pollfd p{fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, kInterruptSliceMs);
            if (ready < 0 && errno != EINTR) {
                m_nLastError = errno;
                return false;
            }
            if (ready > 0) break;
            waitedMs += kInterruptSliceMs;
        }
        // A socket becomes writable when the attempt has finished, whether it succeeded or not;
        // SO_ERROR tells a made connection from a refused one.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            m_nLastError = error ? error : errno;
            return false;
        }
    }
    ::fcntl(fd, F_SETFL, flags);
    EnableKeepAlive(fd);
    // Set before the reader starts: the reader reports a lost link just when it finds this state,
    // so a peer that closes at once is still noticed.
    m_nState = STATE_CONNECTED;
    std::lock_guard<std::mutex> lock(m_threadLock);
    // A reader that ended with an earlier connection is still joinable, and assigning a new thread
    // over it would terminate the program.
    if (m_reader.joinable() && m_reader.get_id() != std::this_thread::get_id()) m_reader.join();
    // The reader's loop runs while this is 2, so it has to be set before the thread starts.
    m_nThreadState = 2;
    m_reader = std::thread(&CCESocket::ReaderThread, this);
    return true;
}

// Returns the full length or -1, not a partial count. After -1 part of the data may already have
// left.
long CCESocket::Send(const uint8_t* data, long length) {
    const int fd = m_socket;
    if (m_nState < STATE_CONNECTED || fd < 0) {
        m_nLastError = SOCKERR_NOT_CONNECTED;
        return -1;
    }
    if (!data || length <= 0) {
        m_nLastError = SOCKERR_BAD_ADDRESS;
        return -1;
    }
    TraceBytes(TraceDirection::Sent, "tcp", data, length);
    long sent = 0;
    while (sent < length) {
        // The socket blocks again after Connect, so a full send buffer makes this call wait. It
        // may accept fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an EPIPE error instead of a signal that would end the process.
        const ssize_t n = ::send(fd, data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            m_nLastError = errno;
            return -1;
        }
        sent += n;
    }
    return sent;
}

void CCESocket::QueueBlock(const std::vector<uint8_t>& block) {
    std::lock_guard<std::mutex> lock(SocketQueueLock());
    m_queue.push_back(Block{block, 0});
    m_nQueuedBytes += block.size();
}

// Reads across block borders and does not wait. With blocks of 600 and 500 bytes and room for 1000
// (MAX_TAKE permitting), it copies 600, removes that block, copies 400 of the next and leaves
// readPos at 400, so 100 bytes remain queued.
size_t CCESocket::GetData(uint8_t* buffer, size_t capacity) {
    const size_t wanted = std::min(capacity, MAX_TAKE);
    size_t copied = 0;
    std::lock_guard<std::mutex> lock(SocketQueueLock());
    while (copied < wanted && !m_queue.empty()) {
        Block& front = m_queue.front();
        const size_t available = front.data.size() - front.readPos;
        const size_t n = std::min(available, wanted - copied);
        if (n > 0) std::memcpy(buffer + copied, front.data.data() + front.readPos, n);
        copied += n;
        front.readPos += n;
        // An empty block is removed here as well, so it cannot hold up the loop.
        if (front.readPos >= front.data.size()) m_queue.pop_front();
    }
    m_nQueuedBytes -= copied;
    return copied;
}

size_t CCESocket::QueuedBytes() const {
    std::lock_guard<std::mutex> lock(SocketQueueLock());
    return m_nQueuedBytes;
}

// A block read in part still counts as one, while QueuedBytes counts just its unread rest.
size_t CCESocket::QueuedBlocks() const {
    std::lock_guard<std::mutex> lock(SocketQueueLock());
    return m_queue.size();
}

void CCESocket::ReaderThread() {
    // A local copy, so the reader keeps using its own descriptor number when m_socket is set to
    // -1.
    const int fd = m_socket;
    while (m_nThreadState == 2) {
        std::vector<uint8_t> block(m_nRecvSize);
        const ssize_t n = ::recv(fd, block.data(), block.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        // 0 bytes means that the peer closed in good order, which is noted as "no error"; a
        // negative result keeps the system's error.
        if (n <= 0) {
            m_nLastError = n < 0 ? errno : 0;
            m_bData = false;
            break;
        }
        m_bData = true;
        block.resize(static_cast<size_t>(n));
        TraceBytes(TraceDirection::Received, "tcp", block.data(), n);
        // When OnReceive returns true it has dealt with the bytes itself, and they are neither
        // queued nor announced.
        if (!OnReceive(block.data(), block.size())) {
            QueueBlock(block);
            // Called after the block is in the queue and the lock is free, so a receiver that
            // reacts at once finds the data and can take it.
            OnDataQueued();
        }
    }
    m_nThreadState = 1;
    // The peer (or the network) ended the link: close our side and tell the
    // owner. After a local close the state is already "closing" and nothing is said.
    int expected = STATE_CONNECTED;
    // This exchange and the one in Close compete for the same state. One side wins, and that side
    // alone closes the descriptor.
    if (m_nState.compare_exchange_strong(expected, STATE_CLOSING)) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        m_socket = -1;
        m_nState = STATE_NONE;
        m_nThreadState = 0;
        TraceEvent("lost link: tcp connection closed by the peer");
        // Comes last, when the socket is already marked as gone, so the owner finds the state
        // STATE_NONE.
        OnClosed(true);
        return;
    }
    m_nThreadState = 0;
}

void CCESocket::JoinReader() {
    // Keeps two threads that close at the same time from joining the same reader.
    std::lock_guard<std::mutex> lock(m_threadLock);
    if (!m_reader.joinable()) return;
    if (m_reader.get_id() == std::this_thread::get_id()) {
        // Closing from inside the reader's own notification: it ends by itself.
        m_reader.detach();
        return;
    }
    m_reader.join();
}

// Works on a connected socket and on one that was just created. On return from another thread the
// reader has ended, so no further notification comes from it.
void CCESocket::Close() {
    int expected = STATE_CONNECTED;
    const bool wasConnected = m_nState.compare_exchange_strong(expected, STATE_CLOSING);
    if (!wasConnected) {
        expected = STATE_CREATED;
        if (!m_nState.compare_exchange_strong(expected, STATE_CLOSING)) {
            // Nothing open, or the reader is already closing after a peer close.
            JoinReader();
            return;
        }
    }
    const int fd = m_socket;
    // Wakes a reader blocked in recv, which closing the descriptor alone would not do reliably.
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    JoinReader();  // the reader sees the shutdown and ends without a notification
    // Closed after the join: the system could otherwise give the number to a new descriptor while
    // the reader still reads from it.
    if (fd >= 0) ::close(fd);
    m_socket = -1;
    m_nState = STATE_NONE;
    // Also wipes what the reader noted on the shutdown, so an error of interest has to be read
    // before closing.
    m_nLastError = 0;
    m_bData = false;
}

std::string CCESocket::LastErrorText() const {
    switch (const int e = m_nLastError) {
        case 0: return "no error";
        case SOCKERR_ACCESS: return "a socket is already open";
        case SOCKERR_BAD_ADDRESS: return "nothing to send";
        case SOCKERR_INVALID_ARGUMENT: return "the port must be from 0 to 65535";
        case SOCKERR_NOT_A_SOCKET: return "no socket could be created";
        case SOCKERR_ALREADY_CONNECTED: return "already connected";
        case SOCKERR_NOT_CONNECTED: return "not connected";
        case SOCKERR_HOST_NOT_FOUND: return "the host name could not be found";
        // The remaining codes are errno values stored by the calls above.
        default: return std::strerror(e);
    }
}

// An empty text gives false, because Send refuses a length of 0.
bool CCESocket::SendText(const std::string& bytes) {
    return Send(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<long>(bytes.size())) >= 0;
}

// Returns at most MAX_TAKE bytes per call, so a longer backlog takes several calls; an empty
// string means that nothing was queued. NUL bytes are kept.
std::string CCESocket::TakeReceived(size_t maxBytes) {
    std::string out(std::min(maxBytes, MAX_TAKE), '\0');
    out.resize(GetData(reinterpret_cast<uint8_t*>(out.data()), out.size()));
    return out;
}

void CCESocket::ClearReceived() {
    std::lock_guard<std::mutex> lock(SocketQueueLock());
    m_queue.clear();
    m_nQueuedBytes = 0;
}

void CMySocket::OnDataQueued() {
    // Runs on the reader thread. The owner pointer is read once, so the test and the call use the
    // same value. The message carries no data; the receiver takes it from the queue.
    if (CFrameBus* bus = m_pOwner) bus->PostMessage(WM_SOCKET_DATA, 0, 0);
}

void CMySocket::OnClosed(bool /*flag*/) {
    // Sent when the peer or the network ended the link; a local Close does not come here.
    if (CFrameBus* bus = m_pOwner) bus->PostMessage(WM_SOCKET_CLOSED, 0, 0);
}

// Makes a real connection and drops it at once, so the listener sees a brief visitor. IPv4 and
// IPv6 addresses are tried in turn until one accepts. Each silent address costs up to 3 s, so two
// of them take about 6 s. A failed lookup gives false.
bool TcpListening(const std::string& host, unsigned port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    bool listening = false;
    for (addrinfo* a = found; a && !listening; a = a->ai_next) {
        // Non-blocking, so that connect returns at once and poll can limit the wait.
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            listening = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            // A refused connection also ends the poll, so the port counts as listening just when
            // SO_ERROR is 0 as well.
            listening = poll(&p, 1, 3000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
                        error == 0;
        }
        close(fd);
    }
    freeaddrinfo(found);
    return listening;
}
