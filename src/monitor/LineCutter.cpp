/*
 * Collects received text in one string and hands it out line by line. Append adds bytes at the
 * end, Next searches from where the last search stopped and moves m_nStart past each line, and
 * Compact later removes the used front. Call Next until it returns false after each Append; that
 * last call is also where the limit on unbroken text is applied.
 */
#include "monitor/LineCutter.h"

void CLineCutter::Append(std::string_view bytes) {
    for (char c : bytes)
        if (c != '\0') m_text.push_back(c);
}

void CLineCutter::Compact() {
    if (m_nStart == 0) return;
    if (m_nStart >= m_text.size()) {
        m_text.clear();
    } else if (m_nStart > m_text.size() / 2 || m_nStart > 65536) {
        // Erasing moves the rest of the text, so it waits until the used part is worth it: with
        // 100 bytes, a start of 60 erases and a start of 40 does not.
        m_text.erase(0, m_nStart);
    } else {
        return;
    }
    m_nStart = 0;
}

bool CLineCutter::Next(std::string& line) {
    for (;;) {
        size_t end = std::string::npos;
        size_t from = m_nStart + m_nScanned;
        while (from < m_text.size()) {
            const size_t lf = m_text.find('\n', from);
            if (lf == std::string::npos) break;
            // In CrLf mode a lone LF is passed over and stays part of the line.
            if (m_break == Break::Lf || (lf > m_nStart && m_text[lf - 1] == '\r')) {
                end = lf;
                break;
            }
            from = lf + 1;
        }
        if (end == std::string::npos) {
            m_nScanned = m_text.size() - m_nStart;
            if (Pending() > m_nLimit) {
                // No break within the limit: the text so far and the rest of
                // this "line" are not a value.
                m_text.clear();
                m_nStart = m_nScanned = 0;
                if (!m_bDiscarding) ++m_nOverlong;
                m_bDiscarding = true;
            }
            Compact();
            return false;
        }
        const size_t length = end - m_nStart;
        const bool discard = m_bDiscarding || length > m_nLimit;
        if (!discard) {
            if (m_break == Break::CrLf) {
                line.assign(m_text, m_nStart, length - 1);
            } else {
                size_t first = m_nStart, last = end;
                while (first < last && (m_text[first] == '\r' || m_text[first] == '\n')) ++first;
                while (last > first && (m_text[last - 1] == '\r' || m_text[last - 1] == '\n')) --last;
                line.assign(m_text, first, last - first);
            }
        } else if (!m_bDiscarding) {
            ++m_nOverlong;
        }
        // This break ends any discarded text, so the next line is taken normally again.
        m_bDiscarding = false;
        m_nStart = end + 1;
        m_nScanned = 0;
        if (!discard) {
            Compact();
            return true;
        }
    }
}

void CLineCutter::Clear() {
    m_text.clear();
    m_nStart = m_nScanned = 0;
    m_bDiscarding = false;
}
