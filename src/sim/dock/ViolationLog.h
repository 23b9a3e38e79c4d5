#pragma once
// What real hardware would have rejected or corrupted: every event that a host should never
// cause, recorded with the dock request during which it happened.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

enum class ViolationKind {
    ProgramOverUnerased,     // a program needed a 0 -> 1 change; the flash ANDed
    WriteWhileProtected,     // program or erase swallowed by the block protection
    WriteWithoutWel,         // program, erase or status write without the write-enable latch
    CommandWhileBusy,        // a command other than a status read while the flash was busy
    PageWrap,                // a page program ran past its page and wrapped to the page start
    AddressBeyondPart,       // an address past the part's size (wrapped)
    MalformedCommand,        // an opcode without the address or data it needs, or with bytes it must not have
    UnknownOpcode,           // an opcode the part does not know
    RequestOutsideIspMode,   // a flash request while the hub was not in ISP mode
    UnknownRequest,          // a vendor request the hub does not know (stalled)
    InvalidPortHandle,       // a driver handle that is not open (I/O control or close)
    PdRequestRefused,        // a Power Delivery bridge request the controller's state refuses
    SharedFlashNotHeld,      // the hub's flash request while the PD controller holds the shared flash
};

const char* ViolationKindName(ViolationKind kind);

struct Violation {
    uint64_t call = 0;  // the dock call (request log number) during which it happened; 0: none
    int hub = -1;       // the hub concerned, -1 when none
    ViolationKind kind = ViolationKind::UnknownRequest;
    uint32_t address = 0;
    std::string detail;
};

class ViolationLog {
public:
    // Context of the entries that follow: the dock call being served and the hub it reached.
    void SetContext(uint64_t call, int hub);
    void Record(ViolationKind kind, uint32_t address, const std::string& detail);

    std::vector<Violation> Entries() const;
    size_t Count(ViolationKind kind) const;
    size_t Size() const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::vector<Violation> m_entries;
    uint64_t m_call = 0;
    int m_hub = -1;
};

}  // namespace sim
