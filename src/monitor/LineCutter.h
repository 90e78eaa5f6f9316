// Text of a value stream cut into lines, with bounded memory and linear time:
// NUL bytes are dropped, the search for a line break resumes where the last
// one stopped, and text that goes on for more than the limit without a line
// break is thrown away up to and including the next break, so that its tail
// never reaches a parser as a line of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class CLineCutter {
public:
    // Break: "\n" (CR and LF are stripped from both ends of a line) or "\r\n"
    // (a line ends only at CR LF and is taken as it is).
    enum class Break { Lf, CrLf };
    static constexpr size_t kDefaultLimit = 16384;

    explicit CLineCutter(Break lineBreak = Break::Lf, size_t limit = kDefaultLimit)
        : m_break(lineBreak), m_nLimit(limit) {}

    // Appends received bytes (NUL bytes are dropped).
    void Append(std::string_view bytes);
    // Takes the next complete line; false when none is complete.
    bool Next(std::string& line);
    // Drops everything pending.
    void Clear();
    // Bytes kept while waiting for a line break.
    size_t Pending() const { return m_text.size() - m_nStart; }
    // Lines thrown away for being longer than the limit.
    size_t Overlong() const { return m_nOverlong; }

private:
    void Compact();

    Break m_break;
    size_t m_nLimit;
    std::string m_text;
    size_t m_nStart = 0;    // first byte not yet taken
    size_t m_nScanned = 0;  // bytes from m_nStart already searched for a break
    bool m_bDiscarding = false;
    size_t m_nOverlong = 0;
};
