/*
 * Buffers appended bytes up to the limit; Take hands each one out once, in order.
 */
#include "platform/KeptOutput.h"

#include <algorithm>

namespace platform {

void KeptOutput::Append(const char* data, size_t size) {
    // m_kept never grows past m_limit, so the remaining room never underflows.
    m_kept.append(data, std::min(size, m_limit - m_kept.size()));
}

size_t KeptOutput::Take(void* data, size_t size) {
    const size_t n = std::min(size, m_kept.size() - m_taken);
    std::copy_n(m_kept.data() + m_taken, n, static_cast<char*>(data));
    m_taken += n;
    return n;
}

}  // namespace platform
