/*
 * Serves one loopback client at a time from a thread that polls a single descriptor: the client's
 * while one is connected, else the listening socket. Received bytes go to the receiver under
 * m_lock, which Send and CloseClient also take, so the client's socket is not closed in the middle
 * of a send. Listen starts the thread, and Stop joins it before closing the sockets.
 */
#include "sim/TcpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

CTcpSimServer::~CTcpSimServer() { Stop(); }

bool CTcpSimServer::Listen(uint16_t port) {
    Stop();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0) {
        ::close(fd);
        return false;
    }
    // For port 0 the system has picked a port in bind, so the real number is read back here.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_nPort = ntohs(address.sin_port);
    m_listen = fd;
    // The Stop above left this true, and Run would end at once if the thread started before it is
    // cleared.
    m_bStop = false;
    m_thread = std::thread(&CTcpSimServer::Run, this);
    return true;
}

void CTcpSimServer::SetReceiver(Receiver receiver) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_receiver = std::move(receiver);
}

bool CTcpSimServer::Send(const std::string& bytes) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const int fd = m_client;
    if (fd < 0) return false;
    size_t sent = 0;
    while (sent < bytes.size()) {
        // One call may take only part of the bytes, so the loop goes on from there. MSG_NOSIGNAL
        // makes writing to a client that has gone an error instead of a SIGPIPE, which would end
        // the process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

void CTcpSimServer::DropClient() {
    // Only shut down here: the serving thread sees the end and closes the socket.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (const int fd = m_client; fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void CTcpSimServer::CloseClient() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const int fd = m_client.exchange(-1);
    if (fd >= 0) ::close(fd);
}

void CTcpSimServer::Stop() {
    m_bStop = true;
    // Joining first keeps Run from polling a descriptor that is already closed. The receiver runs
    // on this thread, so it must not call Stop.
    if (m_thread.joinable()) m_thread.join();
    CloseClient();
    const int fd = m_listen.exchange(-1);
    if (fd >= 0) ::close(fd);
}

void CTcpSimServer::Run() {
    uint8_t buffer[1024];
    while (!m_bStop) {
        const int client = m_client;
        pollfd fds[1] = {{client >= 0 ? client : m_listen.load(), POLLIN, 0}};
        // The 20 ms limit bounds how long an idle thread takes to notice m_bStop.
        if (::poll(fds, 1, 20) <= 0) continue;
        if (client < 0) {
            const int accepted = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted >= 0) {
                std::lock_guard<std::recursive_mutex> lock(m_lock);
                m_client = accepted;
                ++m_nAccepted;
            }
            continue;
        }
        const ssize_t n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            if (m_receiver) m_receiver(buffer, static_cast<size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            CloseClient();  // the client went away or was dropped; wait for the next one
        }
    }
}
