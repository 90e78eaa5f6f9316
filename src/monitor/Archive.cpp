/*
 * Turns ints, floats and strings into little-endian bytes appended to a buffer, and reads them
 * back from a buffer in the same order. Loading goes through one bounds-checked read for numbers
 * and length prefixes, while string bodies are checked separately against the bytes left. Both
 * share the position and a failure flag that is never cleared, so a caller can run a whole
 * sequence of Exchange calls and test Failed() once at the end. Strings are UTF-8 in memory and
 * pass through the UTF-16 converters on their way to and from tagged storage.
 */
#include "monitor/Archive.h"

#include <bit>
#include <cstring>

#include "platform/Text1252.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Lowest byte first: 0x12345678 with bytes = 4 is appended as 78 56 34 12.
void PutLe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The caller guarantees that p has the given number of bytes; more than 4 would shift beyond the
// 32-bit result.
uint32_t GetLe(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

}  // namespace

CArchive::CArchive() : m_mode(store) {}

CArchive::CArchive(std::vector<uint8_t> bytes) : m_mode(load), m_bytes(std::move(bytes)) {}

void CArchive::WriteInt(int32_t value) { PutLe(m_bytes, static_cast<uint32_t>(value), 4); }

void CArchive::WriteFloat(float value) { PutLe(m_bytes, std::bit_cast<uint32_t>(value), 4); }

void CArchive::WriteString(std::string_view utf8) {
    const std::u16string units = Utf8ToUtf16(utf8);
    const uint64_t n = units.size();
    // The Unicode tag, then the length in its shortest form.
    m_bytes.push_back(0xFF);
    // Little-endian order makes this FE FF, which completes the tag FF FE FF. "AB" is then stored
    // as FF FE FF 02 41 00 42 00.
    PutLe(m_bytes, 0xFFFE, 2);
    // 0xFF is the escape to the wider form, so 254 is the longest one-byte length; 255 becomes FF
    // FF 00.
    if (n < 0xFF) {
        m_bytes.push_back(static_cast<uint8_t>(n));
    } else if (n < 0xFFFE) {
        // The 16-bit form stops at 0xFFFD, because 0xFFFE in this place would read back as the
        // Unicode tag and 0xFFFF announces the 32-bit form.
        m_bytes.push_back(0xFF);
        PutLe(m_bytes, n, 2);
    } else {
        m_bytes.push_back(0xFF);
        PutLe(m_bytes, 0xFFFF, 2);
        PutLe(m_bytes, n, 4);
    }
    for (char16_t c : units) PutLe(m_bytes, c, 2);
}

// Copies count bytes and advances, or zeroes the output and leaves the position alone. After one
// failure even a read that would fit fails. The position never passes the end, which keeps the
// unsigned subtraction in Remaining() from wrapping.
bool CArchive::Take(void* out, size_t count) {
    if (m_bFailed || Remaining() < count) {
        m_bFailed = true;
        std::memset(out, 0, count);
        return false;
    }
    std::memcpy(out, m_bytes.data() + m_nPos, count);
    m_nPos += count;
    return true;
}

bool CArchive::ReadInt(int32_t& value) {
    uint8_t b[4];
    const bool ok = Take(b, 4);
    // Assigned even after a failed read: Take has zeroed b, so the caller gets 0 rather than its
    // old value.
    value = static_cast<int32_t>(GetLe(b, 4));
    return ok;
}

bool CArchive::ReadFloat(float& value) {
    uint8_t b[4];
    const bool ok = Take(b, 4);
    value = std::bit_cast<float>(GetLe(b, 4));
    return ok;
}

// The length prefix of a string; the Unicode tag (FF FE FF) may precede it once.
bool CArchive::ReadLength(uint64_t& length, bool& unicode) {
    unicode = false;
    // The second pass exists only for the length after a tag. FF FE FF 02 sets unicode in the
    // first pass and yields length 2 in the second.
    for (int pass = 0; pass < 2; ++pass) {
        uint8_t b8 = 0;
        if (!Take(&b8, 1)) return false;
        if (b8 < 0xFF) {
            length = b8;
            return true;
        }
        uint8_t b16[2];
        if (!Take(b16, 2)) return false;
        const uint32_t w = GetLe(b16, 2);
        if (w == 0xFFFE) {
            if (unicode) break;  // a second tag: not a string
            unicode = true;
            continue;
        }
        if (w < 0xFFFF) {
            length = w;
            return true;
        }
        uint8_t b32[4];
        if (!Take(b32, 4)) return false;
        const uint32_t d = GetLe(b32, 4);
        if (d == 0xFFFFFFFF) break;  // a 64-bit length: never written for a snapshot
        length = d;
        return true;
    }
    // Reached only through the breaks above; a short buffer has already been marked by Take.
    m_bFailed = true;
    return false;
}

bool CArchive::ReadString(std::string& utf8) {
    utf8.clear();
    uint64_t length = 0;
    bool unicode = false;
    if (!ReadLength(length, unicode)) return false;
    // ReadLength gives at most 0xFFFFFFFE, so doubling it cannot overflow 64 bits.
    const uint64_t bytes = unicode ? length * 2 : length;
    // The length is checked against what is left before anything is allocated.
    if (bytes > Remaining()) {
        m_bFailed = true;
        return false;
    }
    const uint8_t* p = m_bytes.data() + m_nPos;
    if (unicode) {
        std::u16string units(static_cast<size_t>(length), u'\0');
        for (size_t i = 0; i < units.size(); ++i) {
            units[i] = static_cast<char16_t>(GetLe(p + 2 * i, 2));
        }
        utf8 = Utf16ToUtf8(units);
    } else {
        utf8 = Cp1252ToUtf8(
            std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(length)));
    }
    // The body is read directly from the buffer rather than through Take, so the position has to
    // be moved here, by bytes and not by code units.
    m_nPos += static_cast<size_t>(bytes);
    return true;
}

// The result of the read is dropped here and in the other overloads; after loading, the caller
// learns of an error from Failed().
void CArchive::Exchange(int32_t& value) {
    if (IsStoring()) WriteInt(value);
    else ReadInt(value);
}

void CArchive::Exchange(float& value) {
    if (IsStoring()) WriteFloat(value);
    else ReadFloat(value);
}

void CArchive::Exchange(std::string& value) {
    if (IsStoring()) WriteString(value);
    else ReadString(value);
}

void CArchive::ExchangeBool(bool& value) {
    // When loading, this start value is overwritten. A stored 2 gives true and sets m_bNonBoolean;
    // a failed read gives 0, hence false, without setting it.
    int32_t n = value ? 1 : 0;
    Exchange(n);
    if (IsLoading()) {
        value = n != 0;
        if (n != 0 && n != 1) m_bNonBoolean = true;
    }
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const uint8_t c = static_cast<uint8_t>(utf8[i]);
        uint32_t cp = kReplacement;
        int extra = 0;
        // The smallest code point that needs this sequence length; it exposes overlong forms such
        // as C0 80, which decodes to 0, below 0x80.
        uint32_t min = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F, extra = 1, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F, extra = 2, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07, extra = 3, min = 0x10000;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        size_t j = 1;
        for (; j <= static_cast<size_t>(extra); ++j) {
            if (i + j >= utf8.size()) break;
            const uint8_t cc = static_cast<uint8_t>(utf8[i + j]);
            if ((cc & 0xC0) != 0x80) break;
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (j <= static_cast<size_t>(extra)) {
            out.push_back(kReplacement);
            // Skips only the lead and its valid continuation bytes; the byte that broke the
            // sequence is decoded afresh. E2 82 41 gives U+FFFD and then "A".
            i += j;
            continue;
        }
        i += j;
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
        if (cp >= 0x10000) {
            // Splits the remaining 20 bits into two halves: U+1F600 leaves 0xF600, which becomes
            // D83D DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        uint32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            // Reverses the split: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written
            // below as F0 9F 98 80. The extra ++i consumes the low surrogate.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}
