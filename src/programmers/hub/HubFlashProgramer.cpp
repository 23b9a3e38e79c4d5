/*
 * Programs a hub's SPI flash through HubVendorCommand requests made in ISP mode. Create enters ISP
 * mode without an opcode and identifies the part, retrying through Identify. Init then copies the
 * owner and derives page size, flash size and time-outs from the part. Each read, verify, program
 * or erase checks its range against both the flash size and what one request can address. It then
 * splits the work into requests sized by the owner's USB speed and chip profile. Two flags record
 * which unprotect sequence is still in force, so CloseFlashProtection runs only when an erase step
 * or written chunk needs it.
 */
#include "programmers/hub/HubFlashProgramer.h"

#include <algorithm>
#include <vector>

#include "core/Log.h"
#include "engine/FlashFill.h"
#include "programmers/ProgrammerLog.h"

namespace kvi {
namespace {

constexpr uint8_t kProtectIspFirst = 0x80;  // byte 13: ISP mode before the unprotect opcodes
constexpr uint8_t kProtectLasting = 0x60;   // byte 13: how long one unprotect lasts
// A part whose lasting bits equal this value stays unprotected for programming only when the hub's
// static version is at least kLastingStaticVersion.
constexpr uint8_t kProtectLastsForVersion3 = 0x20;
constexpr int32_t kLastingStaticVersion = 3;
// Series 2, revision 10, running mask-ROM code with an AAI part, writes one byte per request.
constexpr int32_t kSeriesWithByteWrites = 2;
constexpr int32_t kRevisionWithByteWrites = 10;
constexpr uint16_t kSectorEraseValue = 0x2001;  // SPI opcode 0x20 (4 KB sector erase), erase function

}  // namespace

std::unique_ptr<HubFlashProgramer> HubFlashProgramer::Create(const HubFlashOwner* owner,
                                                             std::vector<FlashId>* unknownPart) {
    HubVendorCommand commands;
    FlashRecord part;
    std::vector<FlashId> answered;
    const Result entered = commands.EnterIspMode(0);
    // Identify runs only after ISP entry succeeds; a failed entry is carried on as the
    // identification result, so it never fills `unknownPart`.
    const Result identified = entered == kOk ? Identify(commands, part, answered) : entered;
    if (identified != kOk) {
        // Nothing is made, nothing was written: the hub goes back to its firmware.
        commands.ExitIspMode();
        // Only kDataMismatch hands out the answered IDs; after kFlashReadFailed, Identify has
        // already cleared them.
        if (unknownPart != nullptr && identified == kDataMismatch) *unknownPart = answered;
        return nullptr;
    }
    auto programmer = std::make_unique<HubFlashProgramer>();
    // Init always returns kOk, so its result is not checked.
    programmer->Init(owner, part);
    return programmer;
}

Result HubFlashProgramer::Identify(HubVendorCommand& commands, FlashRecord& part, std::vector<FlashId>& answered) {
    // A reply the hub swallowed or corrupted reads as a part the table does not know. The part is
    // asked again in the same ISP mode (behind a hub's I2C bridge, leaving it would turn the
    // requests to the hub's own flash), and is taken as unknown only when it answers the same IDs
    // twice in a row.
    std::vector<FlashId> previous;
    for (int tries = 0; tries < kIdentifyTries; ++tries) {
        answered.clear();
        const Result r = commands.GetFlashTableItem(part, &answered);
        // Any result but kDataMismatch returns at once. Answers A, B, B return kDataMismatch with
        // B on the third try; answers A, B, C end the loop. An empty first answer equals the empty
        // `previous` and returns on the first try.
        if (r != kDataMismatch || answered == previous) return r;
        previous = answered;
    }
    // No two answers in a row agreed: the part could not be read.
    answered.clear();
    return kFlashReadFailed;
}

Result HubFlashProgramer::Init(const HubFlashOwner* owner, const FlashRecord& part) {
    // Reset first, so that an Init with a null owner drops the owner of an earlier Init.
    m_owner.reset();
    if (owner != nullptr) m_owner = *owner;
    m_part = part;
    m_chipEraseTimeout = part.EraseTimeoutMs();
    m_statusTimeout = kStatusTimeoutMs;
    m_pageSize = part.PageSize();
    m_flashSize = part.FlashSizeBytes();
    // Cleared so that the first erase and the first program of this part each run the unprotect
    // sequence.
    m_eraseUnprotected = false;
    m_programUnprotected = false;
    return kOk;
}

// ---- Sizes ----

uint32_t HubFlashProgramer::GetReadChunkSize() {
    // Without an owner, or below bcdUSB 0x0300, every read carries 64 bytes. A readChunkLimit of 0
    // yields chunk 0, which ReadData and VerifyData refuse with kFail.
    if (!OwnerOnUsb3()) return 64;
    // The chip profile allows up to 512 at USB 3 speed, but one request carries at most 256.
    return std::min<uint32_t>(m_owner->readChunkLimit, HubVendorCommand::kMaxData);
}

uint32_t HubFlashProgramer::GetWriteChunkSize() {
    // With no owner the write chunk is 64 even when the page is smaller; ChunkAt still keeps each
    // write inside one page.
    if (!m_owner) return 64;
    const HubFlashOwner& owner = *m_owner;
    if (m_part.IsAai() && owner.series == kSeriesWithByteWrites && owner.revision == kRevisionWithByteWrites &&
        owner.maskRom) {
        return 1;
    }
    // Below USB 3 speed, writes are at most 64 bytes: a 256-byte page gives 64, a 32-byte page
    // gives 32.
    if (!OwnerOnUsb3()) return std::min<uint32_t>(m_pageSize, 64);
    // An AAI part writes a whole page per request. Other parts use the smaller of page and
    // writeChunkLimit: page 256 and limit 128 give 128, and a limit of 0 gives 0, which
    // WriteSizesUsable refuses.
    return m_part.IsAai() ? m_pageSize : std::min(m_pageSize, owner.writeChunkLimit);
}

// ---- ISP mode ----

Result HubFlashProgramer::EnterIspMode() { return m_commands.EnterIspMode(m_part.EwsrOpcode()); }

Result HubFlashProgramer::ExitIspMode() { return m_commands.ExitIspMode(); }

// ---- Protection ----

Result HubFlashProgramer::CloseFlashProtection() {
    const uint8_t count = m_part.UnprotectCount();
    // An opcode count beyond the record's slots is refused before any request reaches the hub.
    if (count > FlashRecord::kUnprotectSlots) {
        DebugPrint(kErrorText, "Unprotect flash failed: %u unprotect opcodes, the part holds at most %u", count,
                   static_cast<unsigned>(FlashRecord::kUnprotectSlots));
        return LogStepFailure("kvi::HubFlashProgramer::CloseFlashProtection", __LINE__, kFail);
    }
    Result result = kOk;
    if (m_part.UnprotectBeforeIsp()) {
        result = m_commands.EnterIspMode(m_part.EwsrOpcode());
        if (result != kOk) return LogStepFailure("kvi::HubFlashProgramer::CloseFlashProtection", __LINE__, result);
    }
    // Opcodes go out in slot order; the first failure stops the sequence and leaves the rest
    // unsent.
    for (uint8_t i = 0; i < count; ++i) {
        const uint8_t opcode = m_part.UnprotectOpcode(i);
        result = m_commands.WriteFlashUnprotected(opcode);
        if (result != kOk) {
            DebugPrint(kErrorText, "Unprotect flash failed at (%d:%02X)", i, opcode);
            return LogStepFailure("kvi::HubFlashProgramer::CloseFlashProtection", __LINE__, result);
        }
    }
    // The sequence always ends by entering ISP mode with the part's EWSR opcode; a failure there
    // fails the whole sequence even after every opcode went out.
    result = m_commands.EnterIspMode(m_part.EwsrOpcode());
    if (result != kOk) return LogStepFailure("kvi::HubFlashProgramer::CloseFlashProtection", __LINE__, result);
    DebugPrint(kTraceText, "Unprotect flash complete.");
    return kOk;
}

void HubFlashProgramer::RememberUnprotect(bool forProgramming) {
    const uint8_t mode = m_part.ProtectionMode();
    // With bit 7 clear, erasing stays unprotected, and programming too when the lasting bits are
    // 0: mode 0x01 sets both flags, and mode 0x20 sets only the erase flag. With bit 7 set, only
    // programming on a hub of static version 3 or more is remembered (mode 0xA0). Otherwise, as
    // with mode 0x80, every erase step and chunk repeats the sequence.
    if ((mode & kProtectIspFirst) == 0) {
        m_eraseUnprotected = true;
        if ((mode & kProtectLasting) == 0) m_programUnprotected = true;
    } else if (forProgramming && (mode & kProtectLasting) == kProtectLastsForVersion3 && m_owner &&
               m_owner->staticVersion >= kLastingStaticVersion) {
        m_programUnprotected = true;
    }
}

Result HubFlashProgramer::UnprotectBeforeErase() {
    // Mode 0 needs no unprotect at all; a set flag means an earlier sequence still holds.
    if (m_part.ProtectionMode() == 0 || m_eraseUnprotected) return kOk;
    const Result result = CloseFlashProtection();
    // Flags change only on success, so a failed sequence is tried again at the next step.
    if (result == kOk) RememberUnprotect(false);
    return result;
}

Result HubFlashProgramer::UnprotectBeforeProgram() {
    if (m_part.ProtectionMode() == 0 || m_programUnprotected) return kOk;
    const Result result = CloseFlashProtection();
    if (result == kOk) RememberUnprotect(true);
    return result;
}

// ---- Ranges ----

Result HubFlashProgramer::CheckRange(uint32_t address, uint32_t length, uint32_t limit) {
    // Summed in 64 bits, so address 0xFFFFF000 with length 0x2000 is refused instead of wrapping
    // to a small end.
    const uint64_t end = uint64_t{address} + length;
    if (end > m_flashSize) return kAddressBeyondFlash;
    if (end > limit) {
        DebugPrint(kErrorText, "Address 0x%X is beyond what a flash request can address (0x%X)",
                   std::max(address, limit), limit);
        return kAddressBeyondFlash;
    }
    return kOk;
}

uint32_t HubFlashProgramer::ChunkAt(uint32_t address, uint32_t chunk, uint32_t rest) const {
    uint32_t n = std::min(chunk, rest);
    // Page 256, address 0x1F0, chunk 64 and rest 1000 give min(64, 1000) = 64, then 256 - 0xF0 =
    // 16 bytes up to the page end. Page size 0 skips the page cap.
    if (m_pageSize != 0) n = std::min(n, m_pageSize - address % m_pageSize);
    return n;
}

// ---- Erase ----

Result HubFlashProgramer::Erase(uint32_t address, uint32_t length) {
    // Checks the flash size only; Erase_Sector adds the check against request reach.
    if (uint64_t{address} + length > m_flashSize) return kAddressBeyondFlash;
    return Erase_Sector(address, length);
}

Result HubFlashProgramer::Erase() {
    Result result = UnprotectBeforeErase();
    if (result != kOk) return LogStepFailure("kvi::HubFlashProgramer::Erase", __LINE__, result);
    // The part's chip-erase opcode goes in the high byte and the erase function in the low byte;
    // the request has address 0 and no data.
    const uint16_t value = static_cast<uint16_t>(m_part.ChipEraseOpcode() << 8 | HubVendorCommand::kFnErase);
    result = m_commands.WriteFlash(value, 0, nullptr, 0);
    if (result != kOk) return LogStepFailure("kvi::HubFlashProgramer::Erase", __LINE__, result);
    result = m_commands.WaitFlashRegisterStatus(m_chipEraseTimeout);
    if (result != kOk) return LogStepFailure("kvi::HubFlashProgramer::Erase", __LINE__, result);
    return kOk;
}

Result HubFlashProgramer::Erase_Sector(uint32_t address, uint32_t length) {
    const uint64_t end = uint64_t{address} + length;
    // Called directly, Erase_Sector checks only the request reach and not the flash size.
    if (end > kAddressLimit) {
        DebugPrint(kErrorText, "Address 0x%X is beyond what a flash request can address (0x%X)",
                   std::max(address, kAddressLimit), kAddressLimit);
        return kAddressBeyondFlash;
    }
    // An empty range touches no sector (rounding it out would erase one nobody asked for).
    const uint32_t count =
        length == 0 ? 0 : static_cast<uint32_t>((end + kSectorSize - 1) / kSectorSize - address / kSectorSize);
    // Starts at the sector holding `address`. Address 0x1800 with length 0x2000 ends at 0x3800, so
    // count = 0x47FF / 0x1000 - 1 = 3 sectors: 0x1000, 0x2000 and 0x3000.
    uint32_t at = address - address % kSectorSize;
    ResetProgress();
    for (uint32_t i = 1; i <= count; ++i) {
        // Checked for every sector, because a part with bit 7 set in its mode never keeps the
        // erase flag and must unprotect each time.
        Result result = UnprotectBeforeErase();
        if (result != kOk) return LogStepFailure("kvi::HubFlashProgramer::Erase_Sector", __LINE__, result);
        result = m_commands.WriteFlash(kSectorEraseValue, HubFlashAddress::SectorCode(at), nullptr, 0);
        if (result != kOk) {
            DebugPrint(kErrorText, "Erase failed at (0x%X)", at);
            return result;
        }
        // Each sector erase is waited on with the chip-erase time-out before the next request.
        result = m_commands.WaitFlashRegisterStatus(m_chipEraseTimeout);
        if (result != kOk) return LogStepFailure("kvi::HubFlashProgramer::Erase_Sector", __LINE__, result);
        Progress(i, count, "Erase flash sector");
        at += kSectorSize;
    }
    DebugPrint(kInfoText, "Erase flash complete.");
    return kOk;
}

// ---- Read and verify ----

Result HubFlashProgramer::ReadChunk(uint32_t address, uint8_t* buffer, uint32_t n) {
    const Result result =
        m_commands.ReadFlash(HubFlashAddress::Value(address), HubFlashAddress::Index(address), buffer, static_cast<uint16_t>(n));
    if (result != kOk) DebugPrint(kErrorText, "Read failed at (0x%X)", address);
    return result;
}

Result HubFlashProgramer::ReadData(uint32_t address, uint8_t* buffer, uint32_t length) {
    Result result = CheckRange(address, length, kAddressLimit);
    if (result != kOk) return result;
    const uint32_t chunk = GetReadChunkSize();
    // Length 0 with a null buffer passes. Length 300 with chunk 64 makes four reads of 64 and one
    // of 44; reads are not cut at page ends.
    if (length != 0 && (buffer == nullptr || chunk == 0)) return kFail;
    for (uint32_t offset = 0; offset < length; offset += chunk) {
        result = ReadChunk(address + offset, buffer + offset, std::min(chunk, length - offset));
        if (result != kOk) return result;
    }
    return kOk;
}

Result HubFlashProgramer::VerifyData(uint32_t address, const uint8_t* reference, uint32_t length) {
    Result result = CheckRange(address, length, kAddressLimit);
    if (result != kOk) return result;
    const uint32_t chunk = GetReadChunkSize();
    if (length != 0 && chunk == 0) return kFail;
    // One chunk-sized buffer is reused for every read.
    std::vector<uint8_t> bytes(chunk);
    for (uint32_t offset = 0; offset < length; offset += chunk) {
        const uint32_t n = std::min(chunk, length - offset);
        result = ReadChunk(address + offset, bytes.data(), n);
        if (result != kOk) return LogStepFailure("kvi::HubFlashProgramer::VerifyData", __LINE__, result);
        const bool same = reference != nullptr ? std::equal(bytes.begin(), bytes.begin() + n, reference + offset)
                                               : IsAllFF(bytes.data(), n);
        if (!same) {
            if (reference != nullptr) DebugPrint(kErrorText, "Compare failed at (0x%X)", address + offset);
            return kDataMismatch;
        }
        Progress(offset + n, length, "Compare data");
    }
    DebugPrint(kInfoText, "Compare data complete.");
    return kOk;
}

// ---- Program ----

bool HubFlashProgramer::WriteSizesUsable(uint32_t chunk) {
    // The page size and the write chunk must each be between 1 and one request's data size
    // (kMaxData).
    if (m_pageSize != 0 && m_pageSize <= HubVendorCommand::kMaxData && chunk != 0 &&
        chunk <= HubVendorCommand::kMaxData) {
        return true;
    }
    DebugPrint(kErrorText, "Flash page size %u (write chunk %u) cannot be programmed: 1 to %u bytes per request",
               m_pageSize, chunk, static_cast<unsigned>(HubVendorCommand::kMaxData));
    return false;
}

Result HubFlashProgramer::ProgramData(uint32_t address, const uint8_t* data, uint32_t length) {
    const bool function = m_part.IsAai();
    // An AAI part writes with its program function, which limits the range to the first 64 KB.
    Result result = CheckRange(address, length, function ? kProgramFunctionAddressLimit : kAddressLimit);
    if (result != kOk) return result;
    const uint32_t chunk = GetWriteChunkSize();
    if (!WriteSizesUsable(chunk)) return LogStepFailure("kvi::HubFlashProgramer::ProgramData", __LINE__, kFail);
    if (length != 0 && data == nullptr) return kFail;
    RestartProgress();
    // OR'd into each request's value: the part's program opcode in the high byte and its function
    // in the low byte; 0 for other parts, so the value is just the address part.
    const uint16_t functionValue =
        function ? static_cast<uint16_t>(m_part.ProgramOpcode() << 8 | m_part.ProgramFunction()) : 0;
    uint32_t n = 0;
    for (uint32_t offset = 0; offset < length; offset += n) {
        const uint32_t at = address + offset;
        n = ChunkAt(at, chunk, length - offset);
        // All-0xFF chunks send nothing and skip the unprotect check, but progress still advances
        // over them.
        if (!IsAllFF(data + offset, n)) {
            result = UnprotectBeforeProgram();
            if (result != kOk) return LogStepFailure("kvi::HubFlashProgramer::ProgramData", __LINE__, result);
            result = m_commands.WriteFlash(static_cast<uint16_t>(HubFlashAddress::Value(at) | functionValue), HubFlashAddress::Index(at), data + offset,
                                           static_cast<uint16_t>(n));
            if (result != kOk) {
                DebugPrint(kErrorText, "Write failed at (0x%X)", at);
                return result;
            }
            // Every written chunk waits up to the status time-out (500 ms) before the next.
            result = m_commands.WaitFlashRegisterStatus(m_statusTimeout);
            if (result != kOk) return LogStepFailure("kvi::HubFlashProgramer::ProgramData", __LINE__, result);
        }
        Progress(offset + n, length, "Write data");
    }
    DebugPrint(kInfoText, "Write data complete");
    return kOk;
}

}  // namespace kvi
