// What the command line's test programs share: one run of a shell command with its exit
// status and output, a file read back whole, and a fresh folder for each test. Header
// only: the Wine variant of test_cli is built with the build machine's compiler alone.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

struct Result {
    int status;
    std::string out;
    std::string err;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs COMMAND (quoted already) with no input, its output going to files in DIR.
inline Result RunShell(const std::string& command, const std::string& dir)
{
    std::string out = dir + "/out", err = dir + "/err";
    std::string cmd = command + " >'" + out + "' 2>'" + err + "' </dev/null";
    int raw = std::system(cmd.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
}

// A folder of its own under /tmp for each test (its name begins with `prefix`), with the
// path of a data.ini in it; removed afterwards.
class CliFolderTest : public ::testing::Test {
protected:
    explicit CliFolderTest(const char* prefix) : m_prefix(prefix) {}

    void SetUp() override
    {
        std::string tmpl = "/tmp/" + m_prefix + "-XXXXXX";
        ASSERT_NE(mkdtemp(&tmpl[0]), nullptr);
        m_dir = tmpl;
        m_data = m_dir + "/data.ini";
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    std::string m_prefix;
    std::string m_dir;
    std::string m_data;
};
