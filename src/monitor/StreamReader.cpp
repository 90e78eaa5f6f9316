// The reader thread of a serial channel: reads the port, cuts the bytes into
// text lines or binary frames by family and stream mode, and hands values to
// the per-sample processing or, for frames, to the main frame.
//
// Text stream: one value per line, "\r\n"-terminated; HQZ families send
// "ADC= %d Pn= %f Pw= %f Ti= %f F= %f CTin= %f" status lines; VOSKA families
// also send "N," state lines.
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>

#include "app/Messages.h"
#include "monitor/CommandExchange.h"
#include "monitor/FrameDecoders.h"
#include "monitor/MonitorChannel.h"
#include "platform/Clock.h"
#include "platform/CLocale.h"
#include "platform/FrameBus.h"
#include "platform/Text1252.h"
#include "processing/ChannelProcessing.h"
#include "processing/UnitRanges.h"

namespace {
// Text that never brings a line break is dropped past this size.
constexpr size_t kMaxPendingText = 16384;
// Records per batch message: at most 4999, so a long read is split into
// batches and never overruns the 5000-record batch.
constexpr size_t kBatchLimit = FRAME_BATCH_SIZE - 1;
}  // namespace

void SendFrameBatches(CFrameBus& bus, const std::vector<BinarySampleRecord>& records, FrameBatch& batch) {
    size_t sent = 0;
    do {
        const size_t count = std::min(kBatchLimit, records.size() - sent);
        std::copy_n(records.begin() + static_cast<long>(sent), count, batch.begin());
        bus.SendMessage(WM_BINARY_SAMPLE_BATCH, count, reinterpret_cast<intptr_t>(&batch));
        sent += count;
    } while (sent < records.size());
}

void CMonitorChannel::StartReader() {
    StopReader();
    m_bReaderStop = false;
    m_reader = std::thread([this] { ReaderThread(); });
}

void CMonitorChannel::StopReader() {
    if (!m_reader.joinable()) return;
    if (m_reader.get_id() == std::this_thread::get_id()) {
        m_bReaderStop = true;
        m_reader.detach();
        return;
    }
    m_bReaderStop = true;
    // The reader may be waiting in a send to this very thread: keep handling
    // the frame's messages until it has gone.
    if (m_pBus->IsDispatcherThread()) {
        while (!m_bReaderDone) m_pBus->Pump(5);
    }
    m_reader.join();
}

void CMonitorChannel::ReaderThread() {
    m_bReaderDone = false;
    std::vector<uint8_t> buffer;
    buffer.reserve(STREAM_BUFFER_SIZE);
    std::vector<uint8_t> chunk(STREAM_BUFFER_SIZE);
    std::string text;
    std::vector<BinarySampleRecord> records;
    std::vector<DecodedFrame9> frames;
    auto batch = std::make_unique<FrameBatch>();

    while (m_hComPort != INVALID_HANDLE_VALUE && !m_bReaderStop) {
        if (m_bReaderPaused) {
            m_pClock->SleepMicroseconds(2000);
            continue;
        }
        // Wait on the port instead of spinning: an idle line costs nothing,
        // a fast one is read at once.
        if (!WaitPort(20)) continue;
        if (m_bReaderPaused) continue;
        const size_t room = STREAM_BUFFER_SIZE - buffer.size();
        const long n = ReadPort(chunk.data(), room);
        if (n < 0) {
            m_pClock->SleepMicroseconds(20000);  // device gone: the user disconnects
            continue;
        }
        if (n == 0) continue;
        if (!m_bBinaryStream) {
            buffer.clear();
            ParseTextStream(text, chunk.data(), static_cast<size_t>(n));
            continue;
        }
        text.clear();
        buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + n);
        const int family = m_nFamily;
        if (family == FAMILY_QUILLON_ZR) {
            records.clear();
            DecodeFrames6(buffer, records);
            SendFrameBatches(*m_pBus, records, *batch);
        } else if (family == FAMILY_QUILLON || family == FAMILY_DUOBOX) {
            frames.clear();
            DecodeFrames9(buffer, frames, family == FAMILY_QUILLON);
            for (auto& f : frames) {
                if (family == FAMILY_QUILLON)
                    m_pBus->SendMessage(WM_BINARY_SAMPLE, f.raw >= RAW_OVERRANGE ? 1 : 0,
                                        reinterpret_cast<intptr_t>(&f.record));
                else
                    m_pBus->SendMessage(WM_BINARY_SAMPLE_PLAIN, 0, reinterpret_cast<intptr_t>(&f.record));
            }
        } else {
            buffer.clear();  // no binary stream on other families
        }
    }
    m_bReaderDone = true;
}

void CMonitorChannel::ParseTextStream(std::string& pending, const uint8_t* data, size_t size) {
    const size_t len = strnlen(reinterpret_cast<const char*>(data), size);
    pending += Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(data), len));
    for (;;) {
        const size_t lf = pending.find('\n');
        if (lf == std::string::npos) break;
        std::string line = pending.substr(0, lf);
        const size_t first = line.find_first_not_of("\r\n");
        line = first == std::string::npos ? std::string() : line.substr(first, line.find_last_not_of("\r\n") - first + 1);
        pending.erase(0, lf + 1);
        const size_t keep = pending.find_first_not_of("\r\n");
        pending.erase(0, keep == std::string::npos ? pending.size() : keep);
        if (m_hComPort == INVALID_HANDLE_VALUE) return;
        DispatchTextLine(line);
    }
    if (pending.size() > kMaxPendingText) pending.clear();
}

void CMonitorChannel::DispatchTextLine(const std::string& line) {
    const size_t n = line.size();
    switch (m_nFamily.load()) {
        case FAMILY_QUILLON:
        case FAMILY_MONOBOX:
            if (n == 12 || n == 13) {
                ParseValueLine(line);
                m_pBus->SendMessage(WM_SAMPLE_ARRIVED, 0, reinterpret_cast<intptr_t>(&line));
            }
            break;
        case FAMILY_HQZ:
        case FAMILY_ZEFIR_HQZ:
            ParseHqzLine(line);
            m_pBus->SendMessage(WM_STATUS_SAMPLE_ARRIVED, 0, reinterpret_cast<intptr_t>(&line));
            break;
        case FAMILY_VOSKA_250:
        case FAMILY_VOSKA_PLUS: {
            const int state = ParseStateLine(line);
            if (state >= 0) {
                m_nTurboState = state;
            } else if (n == 13) {
                ParseValueLine(line);
                m_pBus->SendMessage(WM_SAMPLE_ARRIVED, 0, reinterpret_cast<intptr_t>(&line));
                m_bSspArmed = false;
            }
            break;
        }
        default:
            if (n >= 3) {
                ParseValueLine(line);
                m_pBus->SendMessage(WM_SAMPLE_ARRIVED, 0, reinterpret_cast<intptr_t>(&line));
            }
            break;
    }
}

float ParseLeadingNumber(const std::string& text) {
    const char* begin = text.c_str();
    while (*begin == ' ') ++begin;
    char* end = nullptr;
    const CLocaleC cNumbers;
    const double value = std::strtod(begin, &end);
    return end == begin ? 0.0f : static_cast<float>(value);
}

void CMonitorChannel::ParseValueLine(const std::string& line) {
    const float value = ParseLeadingNumber(line);
    const size_t n = line.size();
    const int family = m_nFamily;
    const size_t minimum = (family == FAMILY_TALVEN || family == FAMILY_QUILLON_ZR) ? 2 : 6;
    if (n <= minimum) return;
    m_nDisplayRange = FindUnitRange(std::fabs(value), 0);
    ProcessSample(value);
    if (family == FAMILY_QUILLON_ZR) OnQuillonZrTextValue();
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
        value = pw;
    } else {
        SendCommand("*CAU");  // restart the stream
        return;
    }
    m_nDisplayRange = FindUnitRange(std::fabs(value), 0);
    {
        std::lock_guard<std::recursive_mutex> lock(m_processLock);
        if (m_pProcessing) m_pProcessing->SetWaterStatus(value, ti, flow, ctin);
    }
    ProcessSample(value);
}
