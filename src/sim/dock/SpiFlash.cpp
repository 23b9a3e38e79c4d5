/*
 * Models a SPI NOR flash part on a byte array that starts erased, with every byte 0xFF. Every
 * command frame goes through Transfer, which first ends any expired busy window and answers status
 * reads even while busy. It then sends the frame to the read, program, AAI, erase, status-write,
 * unlock or ID handler. Writes need the write-enable latch and an unprotected status, and
 * programming only clears bits. A misuse is recorded in the violation log rather than failing the
 * call. Program and erase start a timed busy window and mark their range, so that a power cycle
 * can tear the range according to the settings.
 */
#include "sim/dock/SpiFlash.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/Clock.h"
#include "platform/Host.h"

namespace sim {
namespace {

// Formats a value as uppercase hex with a 0x prefix (255 gives "0xFF"), for violation text.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

uint64_t NowMs() { return platform::Clock().TickMs(); }

// Calls copy(offset in the array, offset in the range, length) for each run of the range of `n`
// bytes at `address` in an array of `size` bytes, whose addresses wrap at its end.
template <typename Copy>
void ForEachRun(size_t size, uint32_t address, size_t n, Copy copy) {
    // With size 16, address 14 and n 5, the runs are (14,0,2) and then (0,2,3). A zero-size array
    // yields no runs, so the caller's prefilled bytes stay.
    for (size_t done = 0; done < n && size != 0;) {
        const size_t at = (address + done) % size;
        const size_t run = std::min(n - done, size - at);
        copy(at, done, run);
        done += run;
    }
}

}  // namespace

SpiFlash::SpiFlash(SpiFlashPart part, const DockModelSettings& settings, ViolationLog& violations)
    : m_part(std::move(part)), m_settings(settings), m_violations(violations), m_array(m_part.sizeBytes, 0xFF) {}

void SpiFlash::Violate(ViolationKind kind, uint32_t address, const std::string& detail) {
    m_violations.Record(kind, address, m_part.name + ": " + detail);
}

// Ends the busy window once the clock reaches its deadline and clears the write-enable latch as
// the finished operation would. Time only takes effect when the flash is next touched.
void SpiFlash::Settle() {
    if (m_busy && NowMs() >= m_busyUntilMs) {
        m_busy = false;
        m_wel = false;
    }
}

void SpiFlash::StartOperation(uint32_t busyMs) {
    // Any accepted write command cancels a pending status-write enable. A zero duration finishes
    // at once and clears the latch; otherwise the latch stays set until Settle ends the busy
    // window.
    m_writeStatusEnabled = false;
    if (busyMs == 0) {
        m_wel = false;
        return;
    }
    m_busy = true;
    m_busyUntilMs = NowMs() + busyMs;
}

// The tear tracker is told the range before the bytes change.
void SpiFlash::BeginWrite(uint32_t address, size_t length) { m_torn.Begin(m_array, address, length); }

uint8_t SpiFlash::Status() {
    Settle();
    // Busy and WEL are added from the live state at each read and are never kept in m_status.
    uint8_t status = m_status;
    if (m_busy) status |= spi::kStatusBusy;
    if (m_wel) status |= spi::kStatusWel;
    return status;
}

bool SpiFlash::Busy() { return (Status() & spi::kStatusBusy) != 0; }
bool SpiFlash::WriteEnabled() { return (Status() & spi::kStatusWel) != 0; }

std::vector<uint8_t> SpiFlash::Contents(uint32_t address, size_t n) const {
    // Reads the array directly, bypassing the command path and its checks, with wrapping
    // addresses; the idle-bus prefill remains only for an empty array.
    std::vector<uint8_t> bytes(n, m_settings.idleBusByte);
    ForEachRun(m_array.size(), address, n, [&](size_t at, size_t done, size_t run) {
        std::copy_n(m_array.data() + at, run, bytes.data() + done);
    });
    return bytes;
}

// Overwrites raw bytes with no erase, write-enable or protection check, wrapping at the array's
// end.
void SpiFlash::Load(uint32_t address, const std::vector<uint8_t>& bytes) {
    ForEachRun(m_array.size(), address, bytes.size(), [&](size_t at, size_t done, size_t run) {
        std::copy_n(bytes.data() + done, run, m_array.data() + at);
    });
}

void SpiFlash::PowerCycle() {
    // Tears the write in progress according to the settings, then drops AAI mode, busy time and
    // both enables, as a fresh power-up would.
    if (m_settings.powerLossTearsRunningWrite) m_torn.Tear(m_array, m_settings.tornWriteDonePercent);
    m_aai = false;
    m_busy = false;
    m_wel = false;
    m_writeStatusEnabled = false;
}

uint32_t SpiFlash::Wrap(uint32_t address, size_t length, const char* what) {
    const size_t size = m_array.size();
    // An out-of-range access is recorded but still goes ahead at the start reduced modulo the
    // size: with size 0x1000, address 0x1004 gives 4. An empty array gives 0.
    if (size == 0 || address >= size || length > size - address) {
        Violate(ViolationKind::AddressBeyondPart, address,
                std::string(what) + " of " + std::to_string(length) + " bytes at " + Hex(address) +
                    " passes the part's end " + Hex(static_cast<uint32_t>(size)));
    }
    return size == 0 ? 0 : static_cast<uint32_t>(address % size);
}

bool SpiFlash::RequireAddress(const SpiFrame& frame, const char* what) {
    if (frame.hasAddress) return true;
    Violate(ViolationKind::MalformedCommand, 0, std::string(what) + " (" + Hex(frame.opcode) + ") without an address");
    return false;
}

bool SpiFlash::RequireWriteEnable(const char* what, uint32_t address) {
    if (m_wel) return true;
    Violate(ViolationKind::WriteWithoutWel, address, std::string(what) + " at " + Hex(address) + " ignored");
    return false;
}

bool SpiFlash::RequireUnprotected(const char* what, uint32_t address) {
    if (!Protected()) return true;
    Violate(ViolationKind::WriteWhileProtected, address,
            std::string(what) + " at " + Hex(address) + " swallowed, status " + Hex(m_status));
    // Depending on the settings, a swallowed write also drops the latch, so the host must enable
    // writing again.
    if (m_settings.protectedWriteClearsWel) m_wel = false;
    return false;
}

void SpiFlash::Transfer(const SpiFrame& frame) {
    Settle();
    // The reply starts as the idle bus byte, so a command that is ignored, or that returns less,
    // leaves that byte.
    if (frame.in != nullptr) std::fill(frame.in, frame.in + frame.inSize, m_settings.idleBusByte);
    // A status read is served even while the part is busy, which is how a host polls for
    // completion; every reply byte repeats the status.
    if (frame.opcode == spi::kReadStatus) {
        if (frame.in != nullptr) std::fill(frame.in, frame.in + frame.inSize, Status());
        return;
    }
    if (m_busy) {
        Violate(ViolationKind::CommandWhileBusy, frame.address, "opcode " + Hex(frame.opcode) + " ignored while busy");
        return;
    }
    // Any other command cancels a pending status-write enable, so the enable must come right
    // before the status write.
    if (frame.opcode != spi::kWriteStatus && frame.opcode != spi::kEnableWriteStatus) m_writeStatusEnabled = false;
    // AAI is handled before the AAI-mode guard because later words reuse the same opcode; in AAI
    // mode, only write disable leaves the mode.
    if (m_part.aaiOpcode != 0 && frame.opcode == m_part.aaiOpcode) {
        DoAai(frame);
        return;
    }
    if (m_aai && frame.opcode != spi::kWriteDisable) {
        Violate(ViolationKind::MalformedCommand, frame.address,
                "opcode " + Hex(frame.opcode) + " ignored during AAI programming");
        return;
    }
    switch (frame.opcode) {
        case spi::kWriteEnable: m_wel = true; return;
        case spi::kWriteDisable:
            m_wel = false;
            m_aai = false;
            return;
        case spi::kWriteStatus: DoWriteStatus(frame); return;
        case spi::kRead: DoRead(frame); return;
        case spi::kPageProgram: DoProgram(frame); return;
        default: DoOther(frame); return;
    }
}

void SpiFlash::DoOther(const SpiFrame& frame) {
    if (frame.opcode == spi::kEnableWriteStatus && m_part.hasEnableWriteStatus) {
        m_writeStatusEnabled = true;
    } else if (frame.opcode == m_part.globalUnlockOpcode && frame.opcode != 0) {
        DoGlobalUnlock();
    } else if (const SpiEraseCommand* erase = m_part.FindErase(frame.opcode)) {
        DoErase(frame, *erase);
    } else if (const SpiIdReply* reply = m_part.FindIdReply(frame.opcode)) {
        DoIdReply(frame, *reply);
    } else {
        Violate(ViolationKind::UnknownOpcode, frame.address, "unknown opcode " + Hex(frame.opcode));
    }
}

void SpiFlash::DoWriteStatus(const SpiFrame& frame) {
    if (frame.outSize == 0) {
        Violate(ViolationKind::MalformedCommand, 0, "status write without a value");
        m_writeStatusEnabled = false;
        return;
    }
    // Either the write-enable latch or the part's status-write enable admits the write.
    if (!m_wel && !m_writeStatusEnabled) {
        Violate(ViolationKind::WriteWithoutWel, 0, "status write of " + Hex(frame.out[0]) + " ignored");
        return;
    }
    const uint8_t writable = m_part.writableStatusBits;
    // Only the part's writable bits change: with writable bits 0x0C, status 0x1C and value 0x00,
    // the result is 0x10.
    m_status = static_cast<uint8_t>((m_status & ~writable) | (frame.out[0] & writable));
    m_status = static_cast<uint8_t>(m_status & ~(spi::kStatusBusy | spi::kStatusWel));
    StartOperation(m_part.statusWriteMs);
}

void SpiFlash::DoRead(const SpiFrame& frame) {
    if (!RequireAddress(frame, "read") || frame.in == nullptr || m_array.empty()) return;
    const uint32_t start = Wrap(frame.address, frame.inSize, "read");
    // Each byte's address wraps separately, so a read past the end continues from address 0.
    for (size_t i = 0; i < frame.inSize; ++i) frame.in[i] = m_array[(start + i) % m_array.size()];
}

void SpiFlash::DoProgram(const SpiFrame& frame) {
    if (!RequireAddress(frame, "page program")) return;
    if (!RequireWriteEnable("page program", frame.address)) return;
    if (!RequireUnprotected("page program", frame.address)) return;
    if (m_array.empty()) return;
    const uint32_t start = Wrap(frame.address, frame.outSize, "page program");
    // A page size of 0 treats the whole array as one page.
    const uint32_t page = m_part.pageSize == 0 ? static_cast<uint32_t>(m_array.size()) : m_part.pageSize;
    const uint32_t base = start - start % page;
    const uint32_t offset = start % page;
    // Bytes past the page end wrap to the page's start rather than into the next page. With a
    // 256-byte page, 10 bytes at offset 250 fill 250-255 and then 0-3.
    if (offset + frame.outSize > page) {
        Violate(ViolationKind::PageWrap, frame.address,
                std::to_string(frame.outSize) + " bytes at " + Hex(frame.address) + " wrap within the page at " +
                    Hex(base));
    }
    // The chip latches the last byte sent for each page position, then programs the page once.
    BeginWrite(base, page);
    // A value of -1 marks a position not sent; a later byte for the same position replaces an
    // earlier one.
    std::vector<int> latch(page, -1);
    for (size_t i = 0; i < frame.outSize; ++i) latch[(offset + i) % page] = frame.out[i];
    size_t raised = 0;
    uint32_t firstRaised = 0;
    for (uint32_t j = 0; j < page; ++j) {
        if (latch[j] < 0) continue;
        uint8_t& cell = m_array[(base + j) % m_array.size()];
        const uint8_t value = static_cast<uint8_t>(latch[j]);
        // Programming can only clear bits, so each cell is ANDed. Bytes that would need a 0-to-1
        // change are counted, and the first address is kept for a single report.
        if ((value & ~cell) != 0 && raised++ == 0) firstRaised = base + j;
        cell = static_cast<uint8_t>(cell & value);
    }
    ReportRaised(raised, firstRaised);
    StartOperation(m_part.pageProgramMs);
    // The tear window closes when the busy time ends, or at once when the operation took no time.
    m_torn.RunsUntil(m_busy ? m_busyUntilMs : 0);
}

void SpiFlash::ReportRaised(size_t raised, uint32_t firstRaised) {
    if (raised == 0) return;
    Violate(ViolationKind::ProgramOverUnerased, firstRaised,
            std::to_string(raised) + " bytes from " + Hex(firstRaised) + " needed a 0 -> 1 change");
}

void SpiFlash::DoAai(const SpiFrame& frame) {
    if (frame.outSize != 2) {
        Violate(ViolationKind::MalformedCommand, frame.address, "AAI word of " + std::to_string(frame.outSize) + " bytes");
        return;
    }
    // The first AAI word must carry the start address and later words must not; when hasAddress
    // equals m_aai, the word is wrong either way.
    if (frame.hasAddress == m_aai) {
        Violate(ViolationKind::MalformedCommand, frame.address,
                m_aai ? "AAI word with an address while AAI programming runs" : "AAI word without a start address");
        return;
    }
    // Only the first word checks write-enable and protection; the latch stays set for the whole
    // sequence.
    if (!m_aai) {
        if (!RequireWriteEnable("AAI program", frame.address)) return;
        if (!RequireUnprotected("AAI program", frame.address)) return;
        if (m_array.empty()) return;
        m_aai = true;
        m_aaiAddress = Wrap(frame.address, 2, "AAI program");
    } else if (m_aaiAddress + 2 > m_array.size()) {
        m_aaiAddress = Wrap(m_aaiAddress, 2, "AAI program");
    }
    size_t raised = 0;
    uint32_t firstRaised = 0;
    for (size_t i = 0; i < 2; ++i) {
        const uint32_t at = static_cast<uint32_t>((m_aaiAddress + i) % m_array.size());
        uint8_t& cell = m_array[at];
        if ((frame.out[i] & ~cell) != 0 && raised++ == 0) firstRaised = at;
        cell = static_cast<uint8_t>(cell & frame.out[i]);
    }
    ReportRaised(raised, firstRaised);
    // AAI words start no busy time; each one moves on by two bytes.
    m_aaiAddress += 2;
}

void SpiFlash::DoErase(const SpiFrame& frame, const SpiEraseCommand& erase) {
    // An erase size of 0 means a chip erase, which must come without an address.
    if (erase.size == 0 && frame.hasAddress) {
        Violate(ViolationKind::MalformedCommand, frame.address, "chip erase (" + Hex(erase.opcode) + ") with an address");
        return;
    }
    if (erase.size != 0 && !RequireAddress(frame, "erase")) return;
    if (!RequireWriteEnable("erase", frame.address)) return;
    if (!RequireUnprotected("erase", frame.address)) return;
    if (m_array.empty()) return;
    if (erase.size == 0) {
        BeginWrite(0, m_array.size());
        std::fill(m_array.begin(), m_array.end(), 0xFF);
    } else {
        const uint32_t start = Wrap(frame.address, 1, "erase");
        // A sector erase aligns down and stops at the array's end: a 4 KB erase at 0x1234 clears
        // 0x1000-0x1FFF.
        const uint32_t base = start - start % erase.size;
        const size_t end = std::min<size_t>(m_array.size(), static_cast<size_t>(base) + erase.size);
        BeginWrite(base, end - base);
        std::fill(m_array.begin() + static_cast<ptrdiff_t>(base), m_array.begin() + static_cast<ptrdiff_t>(end), 0xFF);
    }
    StartOperation(erase.busyMs);
    m_torn.RunsUntil(m_busy ? m_busyUntilMs : 0);
}

void SpiFlash::DoGlobalUnlock() {
    if (!RequireWriteEnable("global unlock", 0)) return;
    // Clears the part's protect bits; StartOperation(0) then drops the latch at once.
    m_status = static_cast<uint8_t>(m_status & ~m_part.protectBits);
    StartOperation(0);
}

void SpiFlash::DoIdReply(const SpiFrame& frame, const SpiIdReply& reply) {
    if (frame.in == nullptr || reply.bytes.empty()) return;
    // Address bytes the host clocks in beyond what the part expects eat the start of the reply;
    // fewer leave the part still reading its address while the host already listens.
    const size_t sent = frame.hasAddress ? 3 : 0;
    // If the part wants 1 address byte and the host sends 3, the first 2 reply bytes are skipped.
    // If it wants 4 and the host sends none, the first 4 reply positions keep the idle byte. The
    // reply then repeats cyclically.
    const size_t skip = sent > reply.addressBytes ? sent - reply.addressBytes : 0;
    const size_t idle = reply.addressBytes > sent ? reply.addressBytes - sent : 0;
    for (size_t i = 0; i < frame.inSize; ++i) {
        if (i < idle) continue;
        frame.in[i] = reply.bytes[(i - idle + skip) % reply.bytes.size()];
    }
}

// These helpers build frames for Transfer. Only CommandAt, Program and Read mark an address as
// present.
void SpiFlash::Command(uint8_t opcode) { Transfer({opcode}); }

void SpiFlash::CommandAt(uint8_t opcode, uint32_t address) { Transfer({opcode, true, address}); }

std::vector<uint8_t> SpiFlash::Reply(uint8_t opcode, size_t n) {
    std::vector<uint8_t> bytes(n);
    Transfer({opcode, false, 0, nullptr, 0, bytes.data(), n});
    return bytes;
}

// This only takes effect after a write enable or the part's status-write enable, and it starts the
// part's status-write busy time.
void SpiFlash::WriteStatus(uint8_t value) { Transfer({spi::kWriteStatus, false, 0, &value, 1}); }

void SpiFlash::Program(uint32_t address, const std::vector<uint8_t>& data) {
    Transfer({spi::kPageProgram, true, address, data.data(), data.size()});
}

std::vector<uint8_t> SpiFlash::Read(uint32_t address, size_t n) {
    std::vector<uint8_t> bytes(n);
    Transfer({spi::kRead, true, address, nullptr, 0, bytes.data(), n});
    return bytes;
}

}  // namespace sim
