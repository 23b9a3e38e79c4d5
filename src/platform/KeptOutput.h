#pragma once
// The captured output of a child process as the system keeps it: the first `limit` bytes that
// arrive, taken by the reader in order; what comes after the limit is dropped.
#include <cstddef>
#include <string>

namespace platform {

class KeptOutput {
public:
    explicit KeptOutput(size_t limit) : m_limit(limit) {}
    void Append(const char* data, size_t size);
    // Copies up to `size` of the kept bytes not yet taken into `data`; returns their number.
    size_t Take(void* data, size_t size);

private:
    size_t m_limit;
    std::string m_kept;
    size_t m_taken = 0;
};

}  // namespace platform
