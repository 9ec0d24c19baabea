// Where a trace goes: a file, or in tests an output that fails on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class CTraceOutput {
public:
    virtual ~CTraceOutput() {}
    // Nonzero when all size bytes were written.
    virtual int Write(const void* data, size_t size) = 0;
    // Cuts the output back to size bytes, after a failed write left part of a block.
    virtual void Truncate(uint64_t size) = 0;
    virtual int Close() = 0;
    // What went wrong at the last failure, in the system's words.
    virtual std::string Error() const = 0;
};

// A file, created or emptied. The path is UTF-8 on every platform.
class CTraceFile : public CTraceOutput {
public:
    ~CTraceFile() override;
    // Null, with *error set, when the file cannot be created.
    static std::unique_ptr<CTraceFile> Create(const std::string& path, std::string* error);

    int Write(const void* data, size_t size) override;
    void Truncate(uint64_t size) override;
    int Close() override;
    std::string Error() const override { return m_error; }

private:
    explicit CTraceFile(FILE* file) : m_file(file) {}
    FILE* m_file;
    std::string m_error;
};
