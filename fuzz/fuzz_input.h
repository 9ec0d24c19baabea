// The fuzz input read front to back: bytes, small numbers and the rest as text. Reads past
// the end give zeros, so every input is a complete run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

class CFuzzInput {
public:
    CFuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_pos >= m_size; }
    size_t Left() const { return m_size - m_pos; }

    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    // Copies n bytes; false (and nothing copied) when fewer are left.
    bool Take(void* out, size_t n)
    {
        if (Left() < n)
            return false;
        memcpy(out, m_data + m_pos, n);
        m_pos += n;
        return true;
    }
    std::string Rest()
    {
        std::string s(reinterpret_cast<const char*>(m_data + m_pos), m_size - m_pos);
        m_pos = m_size;
        return s;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Stops the run with a message that libFuzzer reports as a crash, in every build type.
#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                                   \
            abort();                                                                                                   \
        }                                                                                                              \
    } while (0)
