/*
 * Converts text between single-byte Windows-1252 and UTF-8 by way of Unicode code points. Decoding
 * looks a byte up in kHigh and passes the result to AppendUtf8; encoding takes code points from
 * NextCodePoint and searches the same table backwards. Bytes decoded and then encoded again come
 * back unchanged, including the five that have no table entry.
 */
#include "platform/Text1252.h"

#include <cstdint>

namespace {
// Code points of the bytes 0x80..0x9F in Windows-1252 (0 = undefined).
const char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                            0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at text[i]; returns the code point and advances i.
// An invalid sequence yields the byte itself.
uint32_t NextCodePoint(std::string_view text, size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // The leading bits give the length; 0 marks a continuation byte or another byte that cannot
    // start a sequence.
    int len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
    // A sequence cut off by the end of the text counts as invalid, which keeps the loop below
    // inside the text.
    if (len <= 1 || i + len > text.size()) {
        ++i;
        return b0;
    }
    // The mask keeps the payload bits of the lead byte. E2 82 AC gives 2, then 0x82, then 0x20AC.
    uint32_t cp = b0 & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            // Only the lead byte is consumed, so the byte that broke the sequence is read again as
            // a possible start.
            ++i;
            return b0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += len;
    return cp;
}
}  // namespace

std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        uint32_t cp = b;
        if (b >= 0x80 && b < 0xA0 && kHigh[b - 0x80] != 0) cp = kHigh[b - 0x80];
        AppendUtf8(out, cp);
    }
    return out;
}

std::string Utf8ToCp1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const uint32_t cp = NextCodePoint(text, i);
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
            continue;
        }
        char mapped = '?';
        for (int k = 0; k < 32; ++k) {
            if (kHigh[k] == cp && cp != 0) mapped = static_cast<char>(0x80 + k);
        }
        // A control character passes only where the table has no entry: U+0081 becomes byte 0x81,
        // but U+0080 stays '?' because byte 0x80 means U+20AC.
        if (cp >= 0x80 && cp < 0xA0) {
            bool defined = false;
            for (int k = 0; k < 32; ++k) defined = defined || (kHigh[k] != 0 && 0x80 + k == int(cp));
            if (!defined) mapped = static_cast<char>(cp);
        }
        out += mapped;
    }
    return out;
}

std::string Utf8LowBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // U+20AC, for example, goes out as 0xAC.
    for (size_t i = 0; i < text.size();) out += static_cast<char>(NextCodePoint(text, i) & 0xFF);
    return out;
}
