// A text field of the channel that the user-interface thread changes while
// the reader thread reads it (the unit, the model name): every access copies
// under a lock of its own.
#pragma once

#include <mutex>
#include <string>

class CSharedText {
public:
    CSharedText() = default;
    CSharedText(const char* text) : m_text(text) {}
    CSharedText(const CSharedText&) = delete;

    CSharedText& operator=(const std::string& text) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_text = text;
        return *this;
    }
    CSharedText& operator=(const char* text) { return *this = std::string(text); }
    std::string Get() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_text;
    }
    operator std::string() const { return Get(); }
    bool empty() const { return Get().empty(); }
    void clear() { *this = std::string(); }
    size_t find(const std::string& what) const { return Get().find(what); }
    bool operator==(const std::string& other) const { return Get() == other; }
    bool operator==(const char* other) const { return Get() == other; }
    bool operator!=(const std::string& other) const { return Get() != other; }
    bool operator!=(const char* other) const { return Get() != other; }
    friend std::string operator+(const std::string& a, const CSharedText& b) { return a + b.Get(); }
    friend std::string operator+(const CSharedText& a, const std::string& b) { return a.Get() + b; }
    friend std::string operator+(const CSharedText& a, const char* b) { return a.Get() + b; }
    friend std::string operator+(const char* a, const CSharedText& b) { return a + b.Get(); }

private:
    mutable std::mutex m_lock;
    std::string m_text;
};
