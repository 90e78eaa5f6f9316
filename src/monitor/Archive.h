// A small binary archive in the layout of the class-library archives that the
// settings snapshots (".geo") are written with. It works on a byte buffer in
// memory; the caller reads or writes the file as a whole.
//
//   int     4 bytes, little-endian two's complement
//   float   4 bytes, IEEE 754 single precision, little-endian
//   string  (as stored)  FF  FE FF  <length>  <length UTF-16LE code units>
//           <length>:    one byte L                       when L < 0xFF
//                        FF  + u16 L                      when L < 0xFFFE
//                        FF  FF FF + u32 L                otherwise
//           When loading, a string without the FF FE FF tag is an 8-bit
//           (Windows-1252) string of <length> bytes.
//
// Loading never reads past the end of the buffer: a short buffer, a length
// that does not fit in the bytes left or a 64-bit length marks the archive as
// failed, and every later read then fails too and yields zero or empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CArchive {
public:
    enum Mode { store, load };

    // A storing archive over an empty buffer.
    CArchive();
    // A loading archive over the given bytes.
    explicit CArchive(std::vector<uint8_t> bytes);

    bool IsStoring() const { return m_mode == store; }
    bool IsLoading() const { return m_mode == load; }
    // A read ran past the end or met a malformed string.
    bool Failed() const { return m_bFailed; }

    void WriteInt(int32_t value);
    void WriteFloat(float value);
    void WriteString(std::string_view utf8);

    bool ReadInt(int32_t& value);
    bool ReadFloat(float& value);
    bool ReadString(std::string& utf8);

    // Writes or reads, by the archive's direction.
    void Exchange(int32_t& value);
    void Exchange(float& value);
    void Exchange(std::string& value);
    void ExchangeBool(bool& value);  // stored as an int 0 or 1; any non-zero int loads as true
    // A flag read by ExchangeBool held an int other than 0 or 1.
    bool NonBooleanSeen() const { return m_bNonBoolean; }

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    size_t Position() const { return m_nPos; }
    size_t Remaining() const { return m_bytes.size() - m_nPos; }

private:
    bool Take(void* out, size_t count);
    bool ReadLength(uint64_t& length, bool& unicode);

    Mode m_mode;
    std::vector<uint8_t> m_bytes;
    size_t m_nPos = 0;
    bool m_bFailed = false;
    bool m_bNonBoolean = false;
};

// UTF-8 to UTF-16 code units and back. Malformed UTF-8 and unpaired surrogates
// become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
