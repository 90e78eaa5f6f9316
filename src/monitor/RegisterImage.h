// Image of the monitor's 16-bit settings registers, as the "*STS" register
// dump fills it. Register r occupies bytes 2r and 2r+1, least significant
// byte first; a 32-bit field spans two registers, low register first.
//
//   reg  1      m_wHqzWavelength   (u16)  families 5, 6
//   reg  2-3    m_nHeadCode        (i32)
//   reg  4-5    m_nDeviceMode      (i32)
//   reg  6-7    m_nRange           (i32)
//   reg  8-9    m_nRangeMax        (i32)
//   reg 10-11   m_nRangeMin        (i32)
//   reg 10-25   m_szHqzName        (32 bytes, NUL-terminated)  families 5, 6
//   reg 12-13   m_nWavelength      (i32)
//   reg 20-21   m_nDevAttenuator   (i32)  MONOBOX
//   reg 26-41   m_szHeadName       (32 bytes)
//   reg 42-57   m_szHeadSerial     (32 bytes)
//   reg 42-43   m_nHeadKw          (i32)  families 5, 6
//   reg 58-59   m_fDevTrigger      (f32)  MONOBOX; 60-61 m_fAnalogFullScale,
//   62-63 m_fDevOffset, 64-65 m_fDevMul, 66-67 m_fDevOff (f32);
//   68-69 m_nPwcStatus, 70-71 m_nDevAnticipation, 72-73 m_nLinearCorr (i32)
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <algorithm>

class CRegisterImage {
public:
    static constexpr int kRegisterCount = 256;

    // A named field over the image, readable and assignable like a plain member.
    template <typename T, int Reg>
    class Field {
    public:
        explicit Field(CRegisterImage& image) : m_image(image) {}
        operator T() const { return m_image.Get<T>(Reg); }
        Field& operator=(T value) {
            m_image.Set<T>(Reg, value);
            return *this;
        }

    private:
        CRegisterImage& m_image;
    };

    void Clear() { m_bytes.fill(0); }
    uint16_t Reg(int r) const { return static_cast<uint16_t>(m_bytes[2 * r] | (m_bytes[2 * r + 1] << 8)); }
    // Stores a register; numbers outside the image are ignored.
    void SetReg(long r, uint16_t value) {
        if (r < 0 || r >= kRegisterCount) return;
        m_bytes[2 * r] = static_cast<uint8_t>(value & 0xFF);
        m_bytes[2 * r + 1] = static_cast<uint8_t>(value >> 8);
    }

    template <typename T>
    T Get(int reg) const {
        uint32_t v = Reg(reg);
        if constexpr (sizeof(T) == 4) v |= static_cast<uint32_t>(Reg(reg + 1)) << 16;
        if constexpr (std::is_same_v<T, float>) return std::bit_cast<float>(v);
        return static_cast<T>(v);
    }
    template <typename T>
    void Set(int reg, T value) {
        uint32_t v;
        if constexpr (std::is_same_v<T, float>) v = std::bit_cast<uint32_t>(value);
        else v = static_cast<uint32_t>(value);
        SetReg(reg, static_cast<uint16_t>(v & 0xFFFF));
        if constexpr (sizeof(T) == 4) SetReg(reg + 1, static_cast<uint16_t>(v >> 16));
    }

    // NUL-terminated text of at most 32 bytes starting at a register.
    std::string Text(int reg) const {
        const char* p = reinterpret_cast<const char*>(&m_bytes[2 * reg]);
        return std::string(p, strnlen(p, 32));
    }
    // Replaces the 32 bytes at a register: the first 32 characters, zero-filled.
    void SetText(int reg, const std::string& text) {
        std::memset(&m_bytes[2 * reg], 0, 32);
        std::memcpy(&m_bytes[2 * reg], text.data(), std::min<size_t>(text.size(), 32));
    }
    uint8_t* Bytes(int reg) { return &m_bytes[2 * reg]; }
    const std::array<uint8_t, 2 * kRegisterCount>& Raw() const { return m_bytes; }

    Field<uint16_t, 1> m_wHqzWavelength() { return Field<uint16_t, 1>(*this); }
    Field<int32_t, 2> m_nHeadCode() { return Field<int32_t, 2>(*this); }
    Field<int32_t, 4> m_nDeviceMode() { return Field<int32_t, 4>(*this); }
    Field<int32_t, 6> m_nRange() { return Field<int32_t, 6>(*this); }
    Field<int32_t, 8> m_nRangeMax() { return Field<int32_t, 8>(*this); }
    Field<int32_t, 10> m_nRangeMin() { return Field<int32_t, 10>(*this); }
    Field<int32_t, 12> m_nWavelength() { return Field<int32_t, 12>(*this); }
    Field<int32_t, 20> m_nDevAttenuator() { return Field<int32_t, 20>(*this); }
    Field<int32_t, 42> m_nHeadKw() { return Field<int32_t, 42>(*this); }
    Field<float, 58> m_fDevTrigger() { return Field<float, 58>(*this); }
    Field<float, 60> m_fAnalogFullScale() { return Field<float, 60>(*this); }
    Field<float, 62> m_fDevOffset() { return Field<float, 62>(*this); }
    Field<float, 64> m_fDevMul() { return Field<float, 64>(*this); }
    Field<float, 66> m_fDevOff() { return Field<float, 66>(*this); }
    Field<int32_t, 68> m_nPwcStatus() { return Field<int32_t, 68>(*this); }
    Field<int32_t, 70> m_nDevAnticipation() { return Field<int32_t, 70>(*this); }
    Field<int32_t, 72> m_nLinearCorr() { return Field<int32_t, 72>(*this); }
    std::string m_szHqzName() const { return Text(10); }
    std::string m_szHeadName() const { return Text(26); }
    std::string m_szHeadSerial() const { return Text(42); }

    static constexpr int kHqzNameReg = 10;
    static constexpr int kHeadNameReg = 26;
    static constexpr int kHeadSerialReg = 42;

private:
    std::array<uint8_t, 2 * kRegisterCount> m_bytes{};
};
