// The simulator's TCP side: a listening socket on 127.0.0.1 that serves one
// client at a time, hands the received bytes to a callback and sends what the
// simulated monitor outputs. Closing the client imitates a monitor that ends
// the link.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class CTcpSimServer {
public:
    using Receiver = std::function<void(const uint8_t* data, size_t size)>;

    CTcpSimServer() = default;
    ~CTcpSimServer();
    CTcpSimServer(const CTcpSimServer&) = delete;
    CTcpSimServer& operator=(const CTcpSimServer&) = delete;

    // Listens on 127.0.0.1:port (0 picks a free port); false on failure. The address is
    // reused: listening again on the port just left works while its old connections linger.
    bool Listen(uint16_t port);
    // The port listened on last; it stays known after Stop.
    uint16_t Port() const { return m_nPort.load(); }
    void SetReceiver(Receiver receiver);
    // Sends to the connected client; false when none is connected.
    bool Send(const std::string& bytes);
    bool HasClient() const { return m_client >= 0; }
    size_t ClientsAccepted() const { return m_nAccepted; }
    // Ends the current client's connection from this side.
    void DropClient();
    // Closes the client's connection and the listening socket: a connect is refused.
    void Stop();

private:
    void Run();
    void CloseClient();

    std::atomic<int> m_listen{-1};
    std::atomic<int> m_client{-1};
    std::atomic<bool> m_bStop{false};
    std::atomic<size_t> m_nAccepted{0};
    std::atomic<uint16_t> m_nPort{0};
    std::recursive_mutex m_lock;  // receiver and client writes (a receiver may reply at once)
    Receiver m_receiver;
    std::thread m_thread;
};
