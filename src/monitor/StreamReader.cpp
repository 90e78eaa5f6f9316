// The reader thread of a serial channel: reads the port, cuts the bytes into
// text lines or binary frames by family and stream mode, and hands values to
// the per-sample processing or, for frames, to the main frame.
//
// Text stream: one value per line, "\r\n"-terminated; HQZ families send
// "ADC= %d Pn= %f Pw= %f Ti= %f F= %f CTin= %f" status lines; VOSKA families
// also send "N," state lines.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>

#include "platform/Messages.h"
#include "monitor/CommandExchange.h"
#include "monitor/FrameDecoders.h"
#include "monitor/LineCutter.h"
#include "monitor/MonitorChannel.h"
#include "platform/Clock.h"
#include "platform/CLocale.h"
#include "platform/FrameBus.h"
#include "platform/UserInterface.h"
#include "platform/Text1252.h"
#include "monitor/ChannelProcessing.h"
#include "processing/UnitRanges.h"

namespace {
// Records per batch message: at most 4999, so a long read is split into
// batches and never overruns the 5000-record batch.
constexpr size_t kBatchLimit = FRAME_BATCH_SIZE - 1;
}  // namespace

void SendFrameBatches(CFrameBus& bus, const std::vector<BinarySampleRecord>& records, FrameBatch& batch) {
    size_t sent = 0;
    do {
        const size_t count = std::min(kBatchLimit, records.size() - sent);
        std::copy_n(records.begin() + static_cast<long>(sent), count, batch.begin());
        SendPayload<WM_BINARY_SAMPLE_BATCH>(bus, count, batch);
        sent += count;
    } while (sent < records.size());
}

void CMonitorChannel::StartReader() {
    StopReader();
    m_bReaderStop = false;
    m_bReaderDone = false;
    m_reader = std::thread([this] { ReaderThread(); });
}

void CMonitorChannel::StopReader() {
    if (!m_reader.joinable()) return;
    if (m_reader.get_id() == std::this_thread::get_id()) {
        m_bReaderStop = true;
        m_reader.detach();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_pauseLock);
        m_bReaderStop = true;
    }
    m_pauseCv.notify_all();
    // The reader may be waiting in a send to this very thread: keep handling
    // the frame's messages until it has gone.
    if (m_pBus->IsDispatcherThread()) {
        while (!m_bReaderDone) m_pBus->Pump(5);
    }
    m_reader.join();
}

void CMonitorChannel::ReaderThread() {
    std::vector<uint8_t> buffer;
    buffer.reserve(STREAM_BUFFER_SIZE);
    bool resyncing6 = false;  // the 6-byte decoder is looking for a frame boundary
    std::vector<uint8_t> chunk(STREAM_BUFFER_SIZE);
    CLineCutter text;
    std::vector<BinarySampleRecord> records;
    std::vector<DecodedFrame9> frames;
    auto batch = std::make_unique<FrameBatch>();

    while (m_hComPort != INVALID_HANDLE_VALUE && !m_bReaderStop) {
        if (m_bReaderPaused) {
            // A command exchange reads the replies: wait until it is done.
            std::unique_lock<std::mutex> lock(m_pauseLock);
            m_bReaderIdle = true;
            m_pauseCv.notify_all();
            m_pauseCv.wait_for(lock, std::chrono::milliseconds(200), [this] {
                return !m_bReaderPaused || m_bReaderStop || m_hComPort == INVALID_HANDLE_VALUE;
            });
            m_bReaderIdle = false;
            // The exchange took the bytes that came meanwhile: a line or frame
            // begun before the pause has lost its rest, and glued to what
            // follows it would make a wrong value.
            text.Clear();
            buffer.clear();
            resyncing6 = true;
            continue;
        }
        // Wait on the port instead of spinning: an idle line costs nothing,
        // a fast one is read at once.
        const PortWait state = WaitPortState(20);
        if (m_bReaderPaused) continue;
        if (state == PortWait::Quiet) continue;
        long n = state == PortWait::HungUp ? -1 : ReadPort(chunk.data(), STREAM_BUFFER_SIZE - buffer.size());
        // A readable port that gives nothing has reached its end.
        if (n == 0 && SerialPort().HungUp()) n = -1;
        if (n < 0) {
            // The device went away: the reader ends here and the frame is
            // told; the disconnection closes the port.
            if (m_hComPort != INVALID_HANDLE_VALUE && !m_bReaderStop) MarkLinkLost();
            break;
        }
        if (n == 0) continue;
        NoteStreamActivity();
        if (!m_bBinaryStream) {
            buffer.clear();
            resyncing6 = false;
            ParseTextStream(text, chunk.data(), static_cast<size_t>(n));
            continue;
        }
        text.Clear();
        buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + n);
        const int family = m_nFamily;
        if (family == FAMILY_QUILLON_ZR) {
            records.clear();
            DecodeFrames6(buffer, records, resyncing6);
            SendFrameBatches(*m_pBus, records, *batch);
        } else if (family == FAMILY_QUILLON || family == FAMILY_DUOBOX) {
            frames.clear();
            DecodeFrames9(buffer, frames, family == FAMILY_QUILLON);
            for (auto& f : frames) {
                if (family == FAMILY_QUILLON)
                    SendPayload<WM_BINARY_SAMPLE>(*m_pBus, f.raw >= RAW_OVERRANGE ? 1 : 0, f.record);
                else
                    SendPayload<WM_BINARY_SAMPLE_PLAIN>(*m_pBus, 0, f.record);
            }
        } else {
            buffer.clear();  // no binary stream on other families
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_pauseLock);
        m_bReaderDone = true;
    }
    m_pauseCv.notify_all();
}

void CMonitorChannel::ParseTextStream(CLineCutter& pending, const uint8_t* data, size_t size) {
    // NUL bytes are dropped (the cutter does it), never taken as the end of the read.
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    NoteStreamBreaks(bytes);
    pending.Append(Cp1252ToUtf8(bytes));
    std::string line;
    while (pending.Next(line)) {
        if (m_hComPort == INVALID_HANDLE_VALUE) return;
        if (line.empty()) continue;  // blank lines between breaks
        DispatchTextLine(line);
    }
}

void CMonitorChannel::DispatchTextLine(const std::string& line) {
    const size_t n = line.size();
    switch (m_nFamily.load()) {
        case FAMILY_QUILLON:
        case FAMILY_MONOBOX:
            if (n == 12 || n == 13) {
                ParseValueLine(line);
                SendPayload<WM_SAMPLE_ARRIVED>(*m_pBus, 0, line);
            } else {
                ++m_nIgnoredLines;
            }
            break;
        case FAMILY_HQZ:
        case FAMILY_ZEFIR_HQZ:
            ParseHqzLine(line);
            SendPayload<WM_STATUS_SAMPLE_ARRIVED>(*m_pBus, 0, line);
            break;
        case FAMILY_VOSKA_250:
        case FAMILY_VOSKA_PLUS: {
            const int state = ParseStateLine(line);
            if (state >= 0) {
                m_nTurboState = state;
            } else if (n == 13) {
                ParseValueLine(line);
                SendPayload<WM_SAMPLE_ARRIVED>(*m_pBus, 0, line);
                m_bSspArmed = false;
            } else {
                ++m_nIgnoredLines;
            }
            break;
        }
        default:
            if (n >= 3) {
                ParseValueLine(line);
                SendPayload<WM_SAMPLE_ARRIVED>(*m_pBus, 0, line);
            } else {
                ++m_nIgnoredLines;
            }
            break;
    }
}

void CMonitorChannel::ParseValueLine(const std::string& line) {
    float value = 0.0f;
    // Only a decimal number within the range of a float is a value: "nan",
    // "inf", hexadecimal numbers, text and overflows are dropped like lines
    // of the wrong length (these families have no over-range text form).
    const size_t n = line.size();
    const int family = m_nFamily;
    const size_t minimum = (family == FAMILY_TALVEN || family == FAMILY_QUILLON_ZR) ? 2 : 6;
    if (ParseStreamNumber(line, value) != StreamNumber::Value || n <= minimum) {
        ++m_nIgnoredLines;
        return;
    }
    m_nDisplayRange = FindUnitRange(std::fabs(value), 0);
    ProcessSample(value);
    if (family == FAMILY_QUILLON_ZR) OnQuillonZrTextValue();
}

void CMonitorChannel::RestartUnparsedStream() {
    // A monitor that keeps sending lines that cannot be read gets the restart
    // at most once a second, and the user hears of it once per connection.
    const uint32_t now = m_pClock->GetTickCount();
    const uint32_t last = m_dwLastRestart;
    if (m_bRestartSent && now - last < 1000) return;
    m_bRestartSent = true;
    m_dwLastRestart = now;
    SendCommand("*CAU");
    if (!m_bStreamTroubleShown.exchange(true))
        Report("The monitor " + std::string(m_strModelName) +
               " sends lines that cannot be read; its stream was restarted.");
}

void CMonitorChannel::ParseHqzLine(const std::string& line) {
    int adc = 0;
    float pn = 0, pw = 0, ti = 0, flow = 0, ctin = 0;
    float value = 0;
    const CLocaleC cNumbers;
    if (line.find("Out") != std::string::npos) {
        std::sscanf(line.c_str(), "ADC= %d Pn= %f Pw= Out Ti= %f F= %f CTin= %f", &adc, &pn, &ti, &flow, &ctin);
        value = UnitRanges()[41].limit;  // shown as over range
    } else if (std::sscanf(line.c_str(), "ADC= %d Pn= %f Pw= %f Ti= %f F= %f CTin= %f", &adc, &pn, &pw, &ti, &flow,
                           &ctin) == 6) {
        // The power must be a decimal number; one beyond a float's range is over range.
        const size_t at = line.find("Pw=");
        const StreamNumber kind =
            at == std::string::npos ? StreamNumber::None : ParseStreamNumber(std::string_view(line).substr(at + 3), pw);
        if (kind == StreamNumber::None) return;
        value = kind == StreamNumber::Overflow ? UnitRanges()[41].limit : pw;
    } else {
        RestartUnparsedStream();
        return;
    }
    m_nDisplayRange = FindUnitRange(std::fabs(value), 0);
    {
        std::lock_guard<std::recursive_mutex> lock(m_processLock);
        if (m_pProcessing) m_pProcessing->SetWaterStatus(value, ti, flow, ctin);
    }
    ProcessSample(value);
}
