/*
 * Checks broker settings and carries measurements to an MQTT broker through libmosquitto. Callers'
 * threads fill a batch, which becomes a message in a byte-bounded queue; a worker thread hands
 * queued messages to the library, whose own thread talks to the broker and reports back through
 * static callbacks. The batch, queue, counters and flags are shared under one mutex, and one
 * condition variable wakes both the worker and a waiting stop. Start has to succeed before
 * anything is sent, and Stop joins the worker before the client handle is destroyed.
 */
#include "mqtt/MqttPublisher.h"

#include <mosquitto.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/NumberText.h"
#include "platform/TimeText.h"

namespace {
// Messages handed to the client library and not yet acknowledged, at most:
// the library keeps these across a reconnection and sends them again first.
constexpr size_t kWindow = 32;
// Measured from the first value of a batch, not from the previous message, so an idle publisher
// sends nothing.
constexpr auto kBatchPeriod = std::chrono::milliseconds(100);
// MQTT lets a broker give up on a client after one and a half keep-alive periods, here 15 s; a
// vanished process is therefore shown as offline by its will after about that long.
constexpr int kKeepAliveSeconds = 10;

// The library needs its initialisation before any other call; call_once lets several publishers
// start on different threads and still run it once per process.
void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// Seconds with at most six decimals and no trailing zeros: "0", "0.1", "12.000345".
std::string MicrosecondsText(int64_t us) {
    // Division truncates toward zero, so the sign stays with the whole part: -1500000 gives "-1"
    // and 500000, hence "-1.5".
    std::string text = std::to_string(us / 1000000);
    int64_t fraction = us % 1000000;
    if (fraction < 0) fraction = -fraction;
    if (fraction != 0) {
        char digits[8];
        // The padding keeps the fraction's leading zeros: 12000345 leaves 345, written "000345",
        // and the text becomes "12.000345".
        std::snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(fraction));
        std::string f(digits);
        while (!f.empty() && f.back() == '0') f.pop_back();
        // Between -1 s and 0 the whole part is 0 and has lost its sign: -250000 would otherwise
        // read "0.25" instead of "-0.25".
        if (us < 0 && us > -1000000) text = "-0";
        text += "." + f;
    }
    return text;
}

std::string MiB(size_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f MiB", static_cast<double>(bytes) / (1u << 20));
    return text;
}
}  // namespace

// Cuts the text from the outside in: scheme, trailing slash, credentials, then host and port. The
// scheme sets the default port, which a given port replaces at the end. The host is stored last,
// but on an error the TLS flag, port, user and password may already have changed, so settings are
// usable only after an empty result.
std::string ParseBrokerUrl(const std::string& url, MqttSettings& s) {
    std::string rest;
    if (url.rfind("mqtt://", 0) == 0) {
        s.tls = false;
        s.port = 1883;
        rest = url.substr(7);
    } else if (url.rfind("mqtts://", 0) == 0) {
        s.tls = true;
        s.port = 8883;
        rest = url.substr(8);
    } else {
        return "the broker's address starts with mqtt:// or mqtts:// (mqtt://[USER[:PASSWORD]@]HOST[:PORT])";
    }
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    if (rest.find('/') != std::string::npos) return "the broker's address has no path: mqtt://[USER[:PASSWORD]@]HOST[:PORT]";
    // The last '@' ends the credentials and the first ':' splits them, so a password may hold
    // both: "ann:p@s:1@box" gives user "ann", password "p@s:1" and host "box". Nothing is
    // percent-decoded.
    const size_t at = rest.rfind('@');
    if (at != std::string::npos) {
        const std::string credentials = rest.substr(0, at);
        rest = rest.substr(at + 1);
        const size_t colon = credentials.find(':');
        s.user = credentials.substr(0, colon);
        if (colon != std::string::npos) s.password = credentials.substr(colon + 1);
        if (s.user.empty()) return "the user name before '@' is empty";
    }
    std::string host = rest, portText;
    bool portGiven = false;
    // Brackets keep the colons of an IPv6 address apart from the one before the port; without them
    // the last colon is taken as the port's.
    if (!rest.empty() && rest.front() == '[') {  // an IPv6 address: [::1]:1883
        const size_t close = rest.find(']');
        if (close == std::string::npos) return "the address lacks its closing ']'";
        host = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return "unexpected text after ']'";
            portText = after.substr(1);
            portGiven = true;
        }
    } else if (const size_t colon = rest.rfind(':'); colon != std::string::npos) {
        host = rest.substr(0, colon);
        portText = rest.substr(colon + 1);
        portGiven = true;
    }
    rest = portText;
    // "box:" is refused here, while "box" keeps the scheme's default port; portGiven tells the two
    // apart, as the port text is empty in both.
    if (portGiven && rest.empty()) return "the port after ':' is missing";
    if (host.empty()) return "the broker's host is missing";
    if (!rest.empty()) {
        char* end = nullptr;
        errno = 0;
        const long port = std::strtol(rest.c_str(), &end, 10);
        // errno catches a number too large for long, and *end catches text after the digits, as in
        // "1883x".
        if (errno || *end || port < 1 || port > 65535) return "the port '" + rest + "' is not a number from 1 to 65535";
        s.port = static_cast<int>(port);
    }
    s.host = host;
    return "";
}

std::string BrokerText(const MqttSettings& s) {
    const bool v6 = s.host.find(':') != std::string::npos;
    return std::string(s.tls ? "mqtts://" : "mqtt://") + (v6 ? "[" + s.host + "]" : s.host) + ":" +
           std::to_string(s.port);
}

std::string MonitorTopicName(const std::string& model, const std::string& headSerial) {
    std::string name = model.empty() ? "monitor" : model;
    if (!headSerial.empty()) name += "_" + headSerial;
    // The name must stay a single topic level, because Topic puts '/' around it: model "A/1" with
    // serial "7 b" becomes "A-1_7-b". The cast to unsigned char keeps UTF-8 bytes, which may be
    // negative as char, from counting as control characters.
    for (char& c : name)
        if (c == '/' || c == '+' || c == '#' || c == ' ' || c == '\t' || static_cast<unsigned char>(c) < 0x20) c = '-';
    return name;
}

std::string CheckTopicPrefix(const std::string& prefix) {
    if (prefix.empty()) return "the topic prefix is empty";
    if (prefix.find_first_of("+#") != std::string::npos) return "the topic prefix has a wildcard (+ or #)";
    // Topics reach the library as C strings, which would end at an embedded NUL.
    if (prefix.find('\0') != std::string::npos) return "the topic prefix holds a NUL character";
    // A slash at either end would make an empty topic level, such as "a//NAME/status" for the
    // prefix "a/".
    if (prefix.front() == '/' || prefix.back() == '/') return "the topic prefix starts or ends with '/'";
    if (prefix.size() > 1000) return "the topic prefix is longer than 1000 characters";
    return "";
}

CMqttPublisher::CMqttPublisher(MqttSettings settings, std::string monitorName, std::string identity)
    : m_settings(std::move(settings)), m_name(std::move(monitorName)), m_identity(std::move(identity)) {}

CMqttPublisher::~CMqttPublisher() {
    // The handle is null after Stop or a failed Start, so this ends just a publisher that still
    // runs. It waits for no acknowledgement, but still joins the threads that use the members.
    if (m_mosq) Stop("disconnected", 0);
}

// Reads members that are set in the constructor and not changed afterwards, so it is called both
// with and without the mutex.
std::string CMqttPublisher::Topic(const std::string& leaf) const { return m_settings.prefix + "/" + m_name + "/" + leaf; }

std::string CMqttPublisher::StatusPayload(const std::string& state) const {
    // Parsing without exceptions yields a discarded value for malformed text; that, or JSON other
    // than an object, is replaced by an empty object, so the status still goes out with its state
    // and time.
    nlohmann::json j = nlohmann::json::parse(m_identity.empty() ? "{}" : m_identity, nullptr, false);
    if (!j.is_object()) j = nlohmann::json::object();
    // Set after the identity is read, so these two members win over identity members of the same
    // name.
    j["state"] = state;
    j["time"] = FormatIsoLocalTime(std::chrono::system_clock::now());
    return j.dump();
}

void CMqttPublisher::Notice(const std::string& text) {
    if (m_onNotice) m_onNotice(text);
}

MqttFailure CMqttPublisher::Start(double seconds, std::string& message) {
    InitLibrary();
    const std::string broker = BrokerText(m_settings);
    // A broker disconnects an existing client when another arrives with the same id; the process
    // id keeps two processes on one monitor name from throwing each other out.
    const std::string clientId = "kestrava-" + m_name + "-" + std::to_string(getpid());
    // The session is clean, so the broker forgets subscriptions at a disconnection. The last
    // argument is what the callbacks receive as self.
    m_mosq = mosquitto_new(clientId.c_str(), true, this);
    if (!m_mosq) {
        message = "Cannot make an MQTT client: " + std::string(std::strerror(errno));
        return MqttFailure::Other;
    }
    // Used up to the point where the worker starts. Clearing the handle keeps the destructor from
    // calling Stop on a destroyed client.
    auto fail = [&](MqttFailure kind, const std::string& why) {
        message = why;
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
        return kind;
    };
    if (!m_settings.user.empty())
        mosquitto_username_pw_set(m_mosq, m_settings.user.c_str(),
                                  m_settings.password.empty() ? nullptr : m_settings.password.c_str());
    // The will travels in the connection request, so it has to be set before connecting. Its time
    // is therefore that of Start, not of the moment the connection is lost.
    const std::string will = StatusPayload("offline");
    mosquitto_will_set(m_mosq, Topic("status").c_str(), static_cast<int>(will.size()), will.data(), 1, true);
    if (m_settings.tls) {
        // Without an authority of its own, the broker's certificate is checked against the system's.
        const bool system = m_settings.cafile.empty();
        if (system) mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        // The library wants an authority file or a directory, so the system case passes a
        // directory where the other passes the file.
        const int rc = mosquitto_tls_set(m_mosq, system ? nullptr : m_settings.cafile.c_str(),
                                         system ? "/etc/ssl/certs" : nullptr,
                                         m_settings.certfile.empty() ? nullptr : m_settings.certfile.c_str(),
                                         m_settings.keyfile.empty() ? nullptr : m_settings.keyfile.c_str(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return fail(MqttFailure::Tls, "Cannot use the TLS files given (" + std::string(mosquitto_strerror(rc)) +
                                              "): check --cafile, --cert and --key");
    }
    // The library takes whole seconds. The default 0.5 rounds to 1, and anything smaller is raised
    // to 1; the second max keeps the upper delay from falling below the first.
    const unsigned first = std::max(1u, static_cast<unsigned>(std::lround(m_settings.retryFirst)));
    const unsigned most = std::max(first, static_cast<unsigned>(std::lround(m_settings.retryMost)));
    mosquitto_reconnect_delay_set(m_mosq, first, most, true);
    mosquitto_connect_callback_set(m_mosq, &CMqttPublisher::OnConnect);
    mosquitto_disconnect_callback_set(m_mosq, &CMqttPublisher::OnDisconnect);
    mosquitto_publish_callback_set(m_mosq, &CMqttPublisher::OnPublish);
    mosquitto_message_callback_set(m_mosq, &CMqttPublisher::OnMessage);

    // The first connection on this thread, to tell the caller how it went.
    errno = 0;
    int rc = mosquitto_connect(m_mosq, m_settings.host.c_str(), m_settings.port, kKeepAliveSeconds);
    if (rc == MOSQ_ERR_EAI)
        return fail(MqttFailure::Unreachable, "Cannot find the MQTT broker's host '" + m_settings.host + "'");
    if (rc == MOSQ_ERR_ERRNO)
        return fail(MqttFailure::Unreachable,
                    "Cannot reach the MQTT broker at " + broker + ": " + std::strerror(errno ? errno : ECONNREFUSED));
    if (rc == MOSQ_ERR_TLS)
        return fail(MqttFailure::Tls, "The TLS handshake with the MQTT broker at " + broker +
                                          " failed (its certificate, the authority given, or not a TLS port)");
    if (rc != MOSQ_ERR_SUCCESS)
        return fail(MqttFailure::Other,
                    "Cannot connect to the MQTT broker at " + broker + ": " + mosquitto_strerror(rc));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        {
            // OnConnect sets the code from inside mosquitto_loop on this same thread and takes
            // this mutex, so the lock must be released before the loop is called.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_connackCode >= 0) break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return fail(MqttFailure::Unreachable,
                        "The MQTT broker at " + broker + " did not answer within " + std::to_string(std::lround(seconds)) + " s");
        errno = 0;
        // Each pass waits at most 100 ms for traffic, so the deadline is noticed soon after it
        // passes.
        rc = mosquitto_loop(m_mosq, 100, 1);
        if (rc == MOSQ_ERR_TLS)
            return fail(MqttFailure::Tls, "The TLS handshake with the MQTT broker at " + broker +
                                              " failed (its certificate, the authority given, or not a TLS port)");
        if (rc != MOSQ_ERR_SUCCESS) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_connackCode >= 0) break;  // refused: the broker said why before it closed
            if (m_settings.tls)
                return fail(MqttFailure::Tls, "The MQTT broker at " + broker +
                                                  " closed the connection during the TLS handshake (is it a TLS port?)");
            return fail(MqttFailure::Unreachable,
                        "The MQTT broker at " + broker + " closed the connection: " + mosquitto_strerror(rc));
        }
    }
    // Read without the lock: the library's thread has not started yet, and later answers leave the
    // code unchanged.
    const int code = m_connackCode;
    if (code == 4 || code == 5)
        return fail(MqttFailure::NotAuthorized,
                    "The MQTT broker at " + broker + " refused the connection: " +
                        (code == 4 ? "wrong user name or password" : "not authorised (user name or password)"));
    if (code != 0)
        return fail(MqttFailure::Other, "The MQTT broker at " + broker +
                                            " refused the connection: " + mosquitto_connack_string(code));
    // From here the library's thread runs the callbacks and reconnects by itself; before this, the
    // loop above did the network work.
    rc = mosquitto_loop_start(m_mosq);
    if (rc != MOSQ_ERR_SUCCESS) {
        mosquitto_disconnect(m_mosq);
        return fail(MqttFailure::Other, std::string("Cannot start the MQTT client's thread: ") + mosquitto_strerror(rc));
    }
    m_worker = std::thread([this] { Run(); });
    return MqttFailure::None;
}

// Runs on Start's thread for the first connection and on the library's thread for later ones, once
// for each answer from the broker, refusals included.
void CMqttPublisher::OnConnect(mosquitto* m, void* self, int rc) {
    auto* p = static_cast<CMqttPublisher*>(self);
    std::string notice;
    {
        std::lock_guard<std::mutex> lock(p->m_mutex);
        // Keeps the first answer alone, which is the one Start waits for.
        if (p->m_connackCode < 0) p->m_connackCode = rc;
        if (rc == 0) {
            p->m_bConnected = true;
            if (p->m_bAwayNoticed) {
                notice = "Back on the MQTT broker at " + BrokerText(p->m_settings) + ": the queued messages go out now";
                if (p->m_dropMessages)
                    notice += "; " + std::to_string(p->m_dropMessages) + " value messages (seq " +
                              std::to_string(p->m_dropFirstSeq) + " to " + std::to_string(p->m_dropLastSeq) + ", " +
                              std::to_string(p->m_dropValues) + " values) were dropped while it was away";
                // Clearing the counts begins a new run of drops: the next drop records its own
                // first seq and is announced again.
                p->m_dropMessages = p->m_dropValues = 0;
                p->m_bAwayNoticed = false;
            }
            p->m_bEverConnected = true;
        } else if (p->m_bEverConnected && !p->m_bAwayNoticed) {
            p->m_bAwayNoticed = true;
            notice = "The MQTT broker at " + BrokerText(p->m_settings) + " refused the connection (" +
                     mosquitto_connack_string(rc) + "); trying again";
        }
        p->m_wake.notify_all();
    }
    // Repeated at each connection because the clean session loses the subscriptions.
    if (rc == 0 && p->m_settings.allowCommands) {
        mosquitto_subscribe(m, nullptr, p->Topic("set").c_str(), 1);
        mosquitto_subscribe(m, nullptr, p->Topic("zero").c_str(), 1);
    }
    // Called after the lock is released, so a handler may call methods that take the mutex.
    if (!notice.empty()) p->Notice(notice);
}

void CMqttPublisher::OnDisconnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<CMqttPublisher*>(self);
    std::string notice;
    {
        std::lock_guard<std::mutex> lock(p->m_mutex);
        p->m_bConnected = false;
        // A zero rc means this side asked to disconnect. Failures before the first success are
        // left to Start, and those during Stop are expected.
        if (rc != 0 && !p->m_bStopNow && p->m_bEverConnected && !p->m_bAwayNoticed) {
            p->m_bAwayNoticed = true;
            notice = "The MQTT broker at " + BrokerText(p->m_settings) +
                     " went away; messages wait in a queue (at most " + MiB(p->m_settings.queueLimitBytes) +
                     ") and go out when it is back";
        }
        p->m_wake.notify_all();
    }
    if (!notice.empty()) p->Notice(notice);
}

void CMqttPublisher::OnPublish(mosquitto*, void* self, int) {
    auto* p = static_cast<CMqttPublisher*>(self);
    std::lock_guard<std::mutex> lock(p->m_mutex);
    // With QoS 1 this runs when the broker's acknowledgement arrives, which frees a place in the
    // window for Run. The test keeps the unsigned count from wrapping below zero.
    if (p->m_outstanding > 0) --p->m_outstanding;
    ++p->m_counts.acknowledged;
    p->m_wake.notify_all();
}

void CMqttPublisher::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* p = static_cast<CMqttPublisher*>(self);
    // No lock is held in this callback, so the handler may answer directly through PublishReply.
    if (!p->m_settings.allowCommands || !p->m_onCommand || !message->topic) return;
    const std::string topic = message->topic;
    const std::string payload(static_cast<const char*>(message->payload),
                              message->payload ? static_cast<size_t>(message->payloadlen) : 0u);
    if (topic == p->Topic("set"))
        p->m_onCommand("set", payload);
    else if (topic == p->Topic("zero"))
        p->m_onCommand("zero", payload);
}

void CMqttPublisher::AddValue(std::chrono::system_clock::time_point t, float value, const std::string& unit) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A message carries one unit for all its values, so the old batch is closed before the new
    // unit is stored.
    if (!m_batchV.empty() && unit != m_batchUnit) FlushBatch();
    if (m_batchV.empty()) {
        m_batchT0 = std::chrono::time_point_cast<std::chrono::milliseconds>(t);
        // The cast truncates toward zero, which for times before the epoch rounds up: -1.5 ms
        // becomes -1 ms, corrected here to -2 ms. The first offset is thus not negative.
        if (m_batchT0 > t) m_batchT0 -= std::chrono::milliseconds(1);
        m_batchUnit = unit;
        m_batchStarted = std::chrono::steady_clock::now();
        // Run waits without a time limit while the batch is empty; this wake makes it change to
        // the timed wait.
        m_wake.notify_all();
    }
    m_batchT.push_back(std::chrono::duration<double>(t - m_batchT0).count());
    m_batchV.push_back(value);
    ++m_counts.values;
}

void CMqttPublisher::FlushBatch() {
    if (m_batchV.empty()) return;
    Message message;
    message.topic = Topic("values");
    message.values = true;
    // Value messages alone are numbered, from 0, so a receiver can see dropped ones as gaps.
    message.seq = m_nextSeq++;
    message.count = m_batchV.size();
    std::string& p = message.payload;
    p.reserve(64 + m_batchV.size() * 24);
    p += "{\"seq\":" + std::to_string(message.seq) + ",\"t0\":\"" + FormatIsoLocalTime(m_batchT0) + "\",\"t\":[";
    for (size_t i = 0; i < m_batchT.size(); ++i) {
        if (i) p += ',';
        // Rounding to whole microseconds removes floating-point noise: a value 0.0504 s after t0
        // gives 50400 and is written "0.0504".
        p += MicrosecondsText(std::llround(m_batchT[i] * 1e6));
    }
    p += "],\"v\":[";
    for (size_t i = 0; i < m_batchV.size(); ++i) {
        if (i) p += ',';
        // JSON has no NaN or infinity; null keeps "v" as long as "t", so entries still pair by
        // index.
        p += std::isfinite(m_batchV[i]) ? ShortestFloatText(m_batchV[i]) : std::string("null");
    }
    // Invalid UTF-8 in the unit is replaced, where dump would throw by default.
    p += "],\"unit\":" + nlohmann::json(m_batchUnit).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
    m_batchT.clear();
    m_batchV.clear();
    ++m_counts.valueMessages;
    Enqueue(std::move(message));
}

void CMqttPublisher::Enqueue(Message message) {
    // Counts topic and payload bytes; Run and the drop loop below must subtract the same sum, or
    // the bound drifts.
    m_queuedBytes += message.payload.size() + message.topic.size();
    m_queue.push_back(std::move(message));
    bool firstDrop = false;
    while (m_queuedBytes > m_settings.queueLimitBytes) {
        // Skips over other messages to the oldest values. With a limit of 100 and a queue of
        // values (40), status (30) and new values (40), the total of 110 drops the first and
        // leaves 70. A new value message larger than the limit ends up dropped itself.
        auto oldest = std::find_if(m_queue.begin(), m_queue.end(), [](const Message& m) { return m.values; });
        if (oldest == m_queue.end()) break;  // statuses and records are small: they stay
        // Zero means that no drop has happened since the last report in OnConnect, so a long
        // outage gives one notice, not one per message.
        if (m_dropMessages == 0) {
            m_dropFirstSeq = oldest->seq;
            firstDrop = true;
        }
        m_dropLastSeq = oldest->seq;
        ++m_dropMessages;
        m_dropValues += oldest->count;
        ++m_counts.dropped;
        m_counts.droppedValues += oldest->count;
        m_queuedBytes -= oldest->payload.size() + oldest->topic.size();
        m_queue.erase(oldest);
    }
    if (firstDrop)
        Notice("The MQTT queue is full (" + MiB(m_settings.queueLimitBytes) +
               " while the broker is away): the oldest values are dropped, from message seq " +
               std::to_string(m_dropFirstSeq) + " on");
    m_wake.notify_all();
}

void CMqttPublisher::PublishStatus(const std::string& state) {
    Message message;
    message.topic = Topic("status");
    message.payload = StatusPayload(state);
    message.retain = true;
    std::lock_guard<std::mutex> lock(m_mutex);
    FlushBatch();  // the values before it go first
    Enqueue(std::move(message));
}

void CMqttPublisher::PublishStats(const std::string& json) {
    Message message;
    message.topic = Topic("stats");
    message.payload = json;
    std::lock_guard<std::mutex> lock(m_mutex);
    FlushBatch();
    Enqueue(std::move(message));
}

// Leaves the current batch open, unlike a status or statistics record, so a reply can overtake
// values gathered before it.
void CMqttPublisher::PublishReply(const std::string& json) {
    Message message;
    message.topic = Topic("reply");
    message.payload = json;
    std::lock_guard<std::mutex> lock(m_mutex);
    Enqueue(std::move(message));
}

void CMqttPublisher::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bStopNow) {
        // Wakes for the batch's period, a new message, an acknowledgement,
        // the broker coming or going, or the end.
        auto ready = [this] {
            // A full window or a lost connection leaves messages in the queue, where the byte
            // bound applies to them.
            return m_bStopNow || (m_bConnected && !m_queue.empty() && m_outstanding < kWindow);
        };
        if (m_batchV.empty())
            m_wake.wait(lock, [&] { return ready() || !m_batchV.empty(); });
        else
            m_wake.wait_until(lock, m_batchStarted + kBatchPeriod, ready);
        if (m_bStopNow) break;
        if (!m_batchV.empty() && std::chrono::steady_clock::now() >= m_batchStarted + kBatchPeriod) FlushBatch();
        while (m_bConnected && !m_queue.empty() && m_outstanding < kWindow) {
            // Taken out before unlocking, because Enqueue on another thread may erase queue
            // entries meanwhile.
            Message message = std::move(m_queue.front());
            m_queue.pop_front();
            m_queuedBytes -= message.payload.size() + message.topic.size();
            // Counted before the call, since the acknowledgement may reach OnPublish before this
            // thread has the lock again.
            ++m_outstanding;
            lock.unlock();
            // QoS 1: the library keeps the message until the broker
            // acknowledges it, across reconnections ("no connection" still
            // queues it).
            const int rc = mosquitto_publish(m_mosq, nullptr, message.topic.c_str(),
                                             static_cast<int>(message.payload.size()), message.payload.data(), 1,
                                             message.retain);
            lock.lock();
            if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN) {
                // The library did not accept the message, so no acknowledgement will come; a place
                // left taken would shrink the window for good. The message is not queued again.
                --m_outstanding;
                lock.unlock();
                Notice("A message to " + message.topic + " could not be published: " + mosquitto_strerror(rc));
                lock.lock();
            }
        }
        m_wake.notify_all();  // Stop waits for the queue to empty
    }
}

size_t CMqttPublisher::Stop(const std::string& finalState, double seconds) {
    if (!m_mosq) return 0;
    size_t left = 0;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The last values go into the queue ahead of the final status, so the status is the last
        // message sent.
        FlushBatch();
        Message message;
        message.topic = Topic("status");
        message.payload = StatusPayload(finalState);
        message.retain = true;
        Enqueue(std::move(message));
        // Waiting releases the mutex, which lets Run send and OnPublish count. With 0 seconds it
        // checks once and goes on; with the broker away it uses the whole time.
        m_wake.wait_for(lock, std::chrono::duration<double>(seconds),
                        [this] { return m_queue.empty() && m_outstanding == 0; });
        left = m_queue.size() + m_outstanding;
        // Set before the disconnection, so that OnDisconnect gives no notice about it.
        m_bStopNow = true;
        m_wake.notify_all();
    }
    // Run uses the client handle outside the lock, so it must have ended before the handle is
    // destroyed.
    if (m_worker.joinable()) m_worker.join();
    // A clean disconnection: the broker keeps the last status, not the will.
    mosquitto_disconnect(m_mosq);
    // Without force, this waits for the library's thread to end, which it does because the
    // disconnection was requested first.
    mosquitto_loop_stop(m_mosq, false);
    mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
    m_bConnected = false;
    return left;
}

CMqttPublisher::Counts CMqttPublisher::GetCounts() const {
    // Copies all counters under one lock, so they belong to the same moment.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counts;
}
