/*
 * Names the violation kinds and keeps the list of recorded violations. Each entry is stamped with
 * the call and hub given by the latest SetContext. Every method here holds one mutex, so recording
 * and reading from different threads never interleave within a call. Several threads share the
 * single context, so SetContext and the Record calls that follow it must come from one caller.
 */
#include "sim/dock/ViolationLog.h"

namespace sim {

// Every enumerator has a case; "?" can only come from a value cast into the enum from an
// out-of-range integer.
const char* ViolationKindName(ViolationKind kind) {
    switch (kind) {
        case ViolationKind::ProgramOverUnerased: return "program over unerased data";
        case ViolationKind::WriteWhileProtected: return "write while protected";
        case ViolationKind::WriteWithoutWel: return "write without write enable";
        case ViolationKind::CommandWhileBusy: return "command while busy";
        case ViolationKind::PageWrap: return "page wrap";
        case ViolationKind::AddressBeyondPart: return "address beyond part";
        case ViolationKind::MalformedCommand: return "malformed command";
        case ViolationKind::UnknownOpcode: return "unknown opcode";
        case ViolationKind::RequestOutsideIspMode: return "request outside ISP mode";
        case ViolationKind::UnknownRequest: return "unknown request";
        case ViolationKind::InvalidPortHandle: return "invalid port handle";
        case ViolationKind::PdRequestRefused: return "PD request refused";
        case ViolationKind::SharedFlashNotHeld: return "shared flash not held";
    }
    return "?";
}

void ViolationLog::SetContext(uint64_t call, int hub) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_call = call;
    m_hub = hub;
}

void ViolationLog::Record(ViolationKind kind, uint32_t address, const std::string& detail) {
    std::lock_guard<std::mutex> guard(m_lock);
    // The current context is copied into the entry, so a later SetContext never changes entries
    // already recorded.
    m_entries.push_back({m_call, m_hub, kind, address, detail});
}

std::vector<Violation> ViolationLog::Entries() const {
    std::lock_guard<std::mutex> guard(m_lock);
    // Returns a copy made under the lock, which the caller can read while other threads keep
    // recording.
    return m_entries;
}

size_t ViolationLog::Count(ViolationKind kind) const {
    std::lock_guard<std::mutex> guard(m_lock);
    size_t n = 0;
    for (const Violation& v : m_entries) n += v.kind == kind ? 1 : 0;
    return n;
}

size_t ViolationLog::Size() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entries.size();
}

// Removes the entries but keeps the current call and hub context.
void ViolationLog::Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.clear();
}

}  // namespace sim
