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
#include <atomic>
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

    // The reader thread reads registers (the current range) while a settings
    // read on the user-interface thread writes them: each register is an
    // atomic word.
    void Clear() {
        for (auto& r : m_registers) r.store(0, std::memory_order_relaxed);
    }
    uint16_t Reg(int r) const {
        return r >= 0 && r < kRegisterCount ? m_registers[r].load(std::memory_order_relaxed) : 0;
    }
    // Stores a register; numbers outside the image are ignored.
    void SetReg(long r, uint16_t value) {
        if (r < 0 || r >= kRegisterCount) return;
        m_registers[r].store(value, std::memory_order_relaxed);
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

    // Byte i of the image (register i / 2, low byte first).
    uint8_t Byte(int i) const { return static_cast<uint8_t>(Reg(i / 2) >> ((i % 2) * 8)); }
    void SetByte(int i, uint8_t b) {
        const uint16_t old = Reg(i / 2);
        SetReg(i / 2, i % 2 ? static_cast<uint16_t>((old & 0x00FF) | (b << 8))
                            : static_cast<uint16_t>((old & 0xFF00) | b));
    }

    // NUL-terminated text of at most 32 bytes starting at a register.
    std::string Text(int reg) const {
        std::string out;
        for (int i = 0; i < 32; ++i) {
            const uint8_t b = Byte(2 * reg + i);
            if (b == 0) break;
            out += static_cast<char>(b);
        }
        return out;
    }
    // Replaces the 32 bytes at a register: the first 32 characters, zero-filled.
    void SetText(int reg, const std::string& text) {
        for (int i = 0; i < 32; ++i)
            SetByte(2 * reg + i, i < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[i]) : 0);
    }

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
    std::array<std::atomic<uint16_t>, kRegisterCount> m_registers{};
};
