// A folder of its own for one test, removed with everything in it afterwards; files in
// it are read and written as raw bytes.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

class CTempDir {
public:
    CTempDir()
    {
        std::random_device rd;
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::filesystem::path p = std::filesystem::temp_directory_path() /
                                      ("hidbench-test-" + std::to_string(rd()));
            std::error_code ec;
            if (std::filesystem::create_directory(p, ec)) {
                m_path = p;
                return;
            }
        }
    }
    ~CTempDir()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    // The UTF-8 path of a file in the folder.
    std::string Path(const std::string& name) const { return (m_path / name).u8string(); }
    const std::filesystem::path& Dir() const { return m_path; }

    void Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream f(m_path / name, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), (std::streamsize)bytes.size());
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream f(m_path / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(m_path / name); }
    // Names of everything in the folder.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_path))
            names.push_back(e.path().filename().u8string());
        return names;
    }

private:
    std::filesystem::path m_path;
};
