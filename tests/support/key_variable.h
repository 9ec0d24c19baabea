// The GID key's environment variable for tests that set it: SetKeyVariable, and a
// fixture that gives the variable back as the test found it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// nullptr unsets the variable.
inline void SetKeyVariable(const char* value)
{
#ifdef _WIN32
    _putenv_s("HIDBENCH_GID_KEY", value ? value : "");
#else
    if (value)
        setenv("HIDBENCH_GID_KEY", value, 1);
    else
        unsetenv("HIDBENCH_GID_KEY");
#endif
}

// Restores the key variable as the test found it.
class GidKeyEnv : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* v = getenv("HIDBENCH_GID_KEY");
        m_had = v != nullptr;
        if (v)
            m_saved = v;
    }
    void TearDown() override { SetKeyVariable(m_had ? m_saved.c_str() : nullptr); }

    bool m_had = false;
    std::string m_saved;
};
