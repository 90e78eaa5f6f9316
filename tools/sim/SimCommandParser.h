// Recognises the monitor's commands in the byte stream from the program.
//
// Commands carry no terminator:  '*' MNEMONIC [ARGUMENT]
//   fixed-length ones end when the argument has its length ("*SCS" + 2 digits);
//   variable-length ones ("*PWM%.1f") end at the next '*', at a quiet gap, or once their
//   argument carries its one decimal;
//   unknown mnemonics end at the next '*' or a quiet gap.
// Bytes before a '*' are skipped; CR or LF ends the current command (a person typing).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A time stamp for one received byte: the clock's tick and counter, and real time for gaps.
struct SimByteTime {
    uint32_t tick = 0;
    int64_t counter = 0;
    int64_t realNs = 0;
};

struct SimCommand {
    std::string text;    // as received, '*' included
    bool known = false;  // a table mnemonic with a complete argument
    SimByteTime first, last;
};

// Expected argument length of a mnemonic for a family: 0.. fixed, -1 variable; false when
// the text does not start with a known mnemonic. prefixLength receives the mnemonic length.
bool LookupCommandSpec(const std::string& text, int family, int& argLength, size_t& prefixLength);

class CSimCommandParser {
public:
    explicit CSimCommandParser(int family = 0, int64_t quietGapNs = 40000000)
        : m_nFamily(family), m_nQuietGapNs(quietGapNs) {}

    void SetFamily(int family) { m_nFamily = family; }
    void Feed(uint8_t byte, const SimByteTime& time);
    void Feed(const uint8_t* data, size_t size, const SimByteTime& time);
    // Ends a pending command after the quiet gap (real time of the last byte to nowNs).
    void CheckGap(int64_t realNowNs);
    // Drops a partial command (the line was garbage, e.g. at another baud rate).
    void Reset() { m_strPending.clear(); }
    bool HasPending() const { return !m_strPending.empty(); }
    // Completed commands since the last call, in order.
    std::vector<SimCommand> Take();

private:
    void Finish();

    static constexpr size_t kMaxCommandLength = 32;
    int m_nFamily;
    int64_t m_nQuietGapNs;
    std::string m_strPending;
    SimByteTime m_first, m_last;
    std::vector<SimCommand> m_done;
};
