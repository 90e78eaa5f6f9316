// One monitor's measurements published to an MQTT broker: values in batches,
// its status (retained, with a last will), statistics records, and, when
// allowed, remote "set" and "zero" commands handed to the caller.
//
// Topics, under PREFIX/NAME (NAME: the monitor's model and head serial):
//   values  {"seq":n,"t0":"<ISO 8601 local time>","t":[s from t0…],"v":[…],"unit":"W"}
//   status  retained: {"state":"connected"|…|"offline", the monitor's identity…}
//   stats   the statistics records as they are written
//   set, zero (subscribed with commands allowed), reply (their answers)
//
// Every message goes out with QoS 1. Messages made while the broker is away
// wait in a queue bounded in bytes, and go out in order when it is back; the
// oldest values give way when the bound is reached, and the caller is told
// which were dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;

struct MqttSettings {
    std::string host;
    int port = 1883;
    bool tls = false;
    std::string user;
    std::string password;
    std::string cafile;    // mqtts: the authority that signed the broker's certificate (default: the system's)
    std::string certfile;  // mqtts: a client certificate and its key, for brokers that ask for one
    std::string keyfile;
    std::string prefix = "kestrava";
    bool allowCommands = false;
    size_t queueLimitBytes = 64u << 20;
    // Seconds between reconnection attempts: doubles from the first to the last.
    double retryFirst = 0.5;
    double retryMost = 30.0;
};

// Reads "mqtt://[USER[:PASSWORD]@]HOST[:PORT]" (mqtts:// for TLS, port 8883
// by default) into the settings; the reason when it is no such address.
std::string ParseBrokerUrl(const std::string& url, MqttSettings& settings);
// The broker's address as people read it: "mqtts://host:8883" (no password).
std::string BrokerText(const MqttSettings& settings);
// A topic level naming a monitor: "TALVEN_215678"; characters MQTT gives a
// meaning to (/ + #) and blanks become '-'.
std::string MonitorTopicName(const std::string& model, const std::string& headSerial);
// Whether a prefix can start a topic: not empty, no wildcard, no NUL, no
// leading or trailing '/'. The reason when not.
std::string CheckTopicPrefix(const std::string& prefix);

enum class MqttFailure {
    None,
    Unreachable,    // no broker at the address (refused, no such host, no answer in time)
    NotAuthorized,  // the broker refused the user name, the password or the client
    Tls,            // the TLS handshake failed (certificate, authority, not a TLS port)
    Other,
};

class CMqttPublisher {
public:
    // `identity` is a JSON object whose members every status message
    // carries: {"model":"TALVEN","head_serial":"215678",…}.
    CMqttPublisher(MqttSettings settings, std::string monitorName, std::string identity);
    ~CMqttPublisher();
    CMqttPublisher(const CMqttPublisher&) = delete;
    CMqttPublisher& operator=(const CMqttPublisher&) = delete;

    // Things worth telling the user (the broker went away, came back, the
    // queue overflowed): called on the publisher's threads. Set before Start.
    std::function<void(const std::string&)> m_onNotice;
    // A command that arrived on …/set or …/zero (only with allowCommands):
    // kind "set" or "zero" and the message's text. Called on the publisher's
    // thread: hand it to the thread that owns the monitor. Set before Start.
    std::function<void(const std::string& kind, const std::string& payload)> m_onCommand;

    // Connects to the broker and waits for its answer, at most `seconds`.
    // On failure `message` says why and nothing keeps running. Once
    // connected, a lost broker is reconnected with a growing back-off.
    MqttFailure Start(double seconds, std::string& message);

    // From any thread. Values are gathered and sent as one message at most
    // every 100 ms; a new unit starts a new message.
    void AddValue(std::chrono::system_clock::time_point t, float value, const std::string& unit);
    // "connected", "stalled", "lost", "reconnecting", "disconnected" (retained).
    void PublishStatus(const std::string& state);
    // A statistics record: a JSON object.
    void PublishStats(const std::string& json);
    // The answer to a command: a JSON object.
    void PublishReply(const std::string& json);

    // Sends what is queued (waiting at most `seconds` for the broker to take
    // it), the status `finalState`, and disconnects, so that the last will is
    // not published. Returns the number of messages the broker did not take.
    size_t Stop(const std::string& finalState, double seconds);

    std::string Topic(const std::string& leaf) const;
    bool Connected() const { return m_bConnected; }
    // Counts since Start, for tests and the summary.
    struct Counts {
        uint64_t valueMessages = 0;  // value messages made (the last seq + 1)
        uint64_t values = 0;
        uint64_t acknowledged = 0;   // messages of any topic the broker took
        uint64_t dropped = 0;        // value messages given up to the queue's bound
        uint64_t droppedValues = 0;
    };
    Counts GetCounts() const;

private:
    struct Message {
        std::string topic;
        std::string payload;
        bool retain = false;
        bool values = false;
        uint64_t seq = 0;
        size_t count = 0;  // values in it
    };

    static void OnConnect(mosquitto* m, void* self, int rc);
    static void OnDisconnect(mosquitto* m, void* self, int rc);
    static void OnPublish(mosquitto* m, void* self, int mid);
    static void OnMessage(mosquitto* m, void* self, const mosquitto_message* message);

    void Enqueue(Message message);  // m_mutex held
    void FlushBatch();              // m_mutex held
    void Run();
    void Notice(const std::string& text);
    std::string StatusPayload(const std::string& state) const;

    MqttSettings m_settings;
    std::string m_name;
    std::string m_identity;
    mosquitto* m_mosq = nullptr;
    std::thread m_worker;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Message> m_queue;  // made, not yet handed to the client library
    size_t m_queuedBytes = 0;
    size_t m_outstanding = 0;  // handed, not yet acknowledged
    bool m_bStopNow = false;
    int m_connackCode = -1;  // the broker's answer to the first connection
    bool m_bEverConnected = false;
    std::atomic<bool> m_bConnected{false};
    bool m_bAwayNoticed = false;
    // The batch being gathered.
    std::chrono::system_clock::time_point m_batchT0;
    std::vector<double> m_batchT;
    std::vector<float> m_batchV;
    std::string m_batchUnit;
    std::chrono::steady_clock::time_point m_batchStarted;
    uint64_t m_nextSeq = 0;
    Counts m_counts;
    // Value messages dropped since the last notice about it.
    uint64_t m_dropFirstSeq = 0, m_dropLastSeq = 0, m_dropMessages = 0, m_dropValues = 0;
};
