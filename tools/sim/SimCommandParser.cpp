/*
 * Cuts the received byte stream into commands by matching the pending text against a mnemonic
 * table after each printable byte. Feed collects, Finish classifies and queues, and Take hands the
 * queue over. CheckGap has to be called regularly from outside, because a command that no further
 * byte completes ends only there. There is no lock, so the caller must keep these calls from
 * overlapping.
 */
#include "sim/SimCommandParser.h"

#include <cctype>
#include <cstring>

#include "monitor/MonitorFamily.h"

namespace {
struct CommandSpec {
    const char* mnemonic;
    int argLength;  // -1: variable
};

// Mnemonics the monitor knows, with the length of their argument.
const CommandSpec kCommands[] = {
    {"*CSU", 0}, {"*CAU", 0}, {"*CEU", 0}, {"*VER", 0}, {"*GFW", 0}, {"*RDY", 0}, {"*STS", 0},
    {"*GAS", 0}, {"*GAN", 0}, {"*GAT", 0}, {"*GUO", 0}, {"*GUM", 0}, {"*GEF", 0}, {"*F01", 0},
    {"*F02", 0}, {"*SNN", 0}, {"*CMD", 0}, {"*GRR", 0}, {"*QSO", 0}, {"*STQ", 0}, {"*ALD", 0},
    {"*BTD", 0}, {"*SS1", 1}, {"*BAT", 1}, {"*PRS", 1}, {"*SSE", 1}, {"*CMX", 0}, {"*CMW", 0},
    {"*SEF", 1}, {"*PWC", 5}, {"*PWM", -1}, {"*SAS", 1}, {"*SCS", 2}, {"*ANT", 1}, {"*ANF", 0},
    {"*ANE", 0}, {"*AND", 0}, {"*ATT", 1}, {"*MUL", 8}, {"*OFF", 8}, {"*ADD", 8}, {"*STL", 4},
    {"*ET", 1},  {"*STM", 1}, {"*AVG", 3}, {"*SSR", 7}, {"*SOU", 0}, {"*COU", 0}, {"*SDZ", 0},
    {"*AOB", 8}, {"*SFS", 8},
};

// "*PWM%.1f" is complete once one digit follows the decimal point.
bool VariableArgumentComplete(const std::string& text, size_t prefixLength) {
    // For "*PWM12.5" the prefix is 4 long, the point is at index 6 and the size is 8, so the
    // argument is complete; "*PWM12." is one short.
    const size_t dot = text.find('.', prefixLength);
    return dot != std::string::npos && text.size() == dot + 2 &&
           std::isdigit(static_cast<unsigned char>(text.back()));
}
}  // namespace

bool LookupCommandSpec(const std::string& text, int family, int& argLength, size_t& prefixLength) {
    // Feed looks up after each byte, so a new mnemonic that begins with the whole of a
    // fixed-length one could be cut off before its last letter; no entry here does.
    for (const auto& spec : kCommands) {
        const size_t n = std::strlen(spec.mnemonic);
        if (text.size() < n || text.compare(0, n, spec.mnemonic) != 0) continue;
        prefixLength = n;
        argLength = spec.argLength;
        // MONOBOX switches anticipation with "*ANT" / "*ANF"; HQZ zeroes with a bare "*OFF".
        if (family == FAMILY_MONOBOX && text.compare(0, n, "*ANT") == 0) argLength = 0;
        if (family == FAMILY_HQZ && text.compare(0, n, "*OFF") == 0) argLength = 0;
        return true;
    }
    return false;
}

void CSimCommandParser::Feed(const uint8_t* data, size_t size, const SimByteTime& time) {
    for (size_t i = 0; i < size; ++i) Feed(data[i], time);
}

void CSimCommandParser::Feed(uint8_t byte, const SimByteTime& time) {
    // A '*' starts a new command even in the middle of an argument; the one it interrupts is still
    // queued.
    if (byte == '*') {
        if (!m_strPending.empty()) Finish();
        m_strPending.assign(1, '*');
        m_first = m_last = time;
        return;
    }
    if (m_strPending.empty()) return;  // garbage before a command
    if (byte == '\r' || byte == '\n') {
        Finish();
        return;
    }
    // Other control and non-ASCII bytes are dropped without touching m_last, so noise does not put
    // off the quiet gap.
    if (byte < 0x20 || byte > 0x7E) return;
    m_strPending += static_cast<char>(byte);
    m_last = time;

    int argLength = 0;
    size_t prefixLength = 0;
    if (LookupCommandSpec(m_strPending, m_nFamily, argLength, prefixLength)) {
        // "*SCS05" ends here on its sixth byte: prefix 4 plus argument 2.
        if (argLength >= 0 && m_strPending.size() == prefixLength + static_cast<size_t>(argLength))
            Finish();
        else if (argLength < 0 && VariableArgumentComplete(m_strPending, prefixLength))
            Finish();
    }
    // Bounds text that never completes. After the cut nothing is pending, so the rest is skipped
    // up to the next '*'.
    if (m_strPending.size() >= kMaxCommandLength) Finish();
}

void CSimCommandParser::CheckGap(int64_t realNowNs) {
    if (!m_strPending.empty() && realNowNs - m_last.realNs >= m_nQuietGapNs) Finish();
}

void CSimCommandParser::Finish() {
    SimCommand command;
    command.text = m_strPending;
    command.first = m_first;
    command.last = m_last;
    int argLength = 0;
    size_t prefixLength = 0;
    if (LookupCommandSpec(m_strPending, m_nFamily, argLength, prefixLength)) {
        // Checked again because a '*', a line end or a gap may have cut the command short: "*SCS0"
        // has 5 of 6 characters and stays unknown. A variable argument needs at least one
        // character, so "*PWM5" is known and a bare "*PWM" is not.
        command.known = argLength >= 0
                            ? m_strPending.size() == prefixLength + static_cast<size_t>(argLength)
                            : m_strPending.size() > prefixLength;
    }
    m_strPending.clear();
    m_done.push_back(std::move(command));
}

std::vector<SimCommand> CSimCommandParser::Take() {
    std::vector<SimCommand> out;
    out.swap(m_done);
    return out;
}
