#pragma once
// The hub's SPI flash programmed directly through the hub's ISP requests: created for one
// operation from the flash part the hub reports, it sizes its transfers by the hub's USB speed and
// chip profile, lifts the flash's write protection when the part needs it, and reports progress
// through its callback part.
//
// Calling order: Create (or construct and Init), EnterIspMode, erase / read / program / verify as
// needed, ExitIspMode, delete.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/FlashRecord.h"
#include "engine/HubFlashAddress.h"
#include "programmers/hub/HubFlashOwner.h"
#include "programmers/hub/HubVendorCommand.h"
#include "programmers/IProgramer.h"

namespace kvi {

class HubFlashProgramer : public IProgramer {
public:
    static constexpr uint32_t kStatusTimeoutMs = 500;
    static constexpr uint32_t kSectorSize = HubFlashAddress::kSectorSize;
    // What a flash request can address: address bits 16-19 travel in wValue bits 12-15 (and the
    // sector erase code names one of 16 blocks of 64 KB), so 1 MB. A write with a program function
    // carries the part's program opcode in the high byte of wValue, which leaves it wIndex alone:
    // 64 KB.
    static constexpr uint32_t kAddressLimit = HubFlashAddress::kReach;
    static constexpr uint32_t kProgramFunctionAddressLimit = 0x10000;

    // Binds the embedded request sender to the process-wide engine; no part yet.
    HubFlashProgramer() = default;
    ~HubFlashProgramer() override = default;

    // Enters ISP mode (no opcode), identifies the flash part and makes a programmer of it for
    // `owner` (null: none). Null when either step fails: the hub is then sent out of ISP mode again,
    // and `unknownPart`, when given, gets the IDs the part answered where the table knows none of
    // them, the same twice in a row (nothing where the part was identified, or no ID was read, or
    // no two answers in a row agreed).
    static std::unique_ptr<HubFlashProgramer> Create(const HubFlashOwner* owner,
                                                     std::vector<FlashId>* unknownPart = nullptr);
    // Identifications of one ISP entry at the most.
    static constexpr int kIdentifyTries = 3;
    // Takes the part and derives the sizes and time-outs; both unprotect flags cleared. Returns 0.
    Result Init(const HubFlashOwner* owner, const FlashRecord& part);

    uint32_t GetReadChunkSize() override;
    uint32_t GetWriteChunkSize() override;
    uint32_t GetFlashSize() override { return m_flashSize; }
    // ISP mode with the part's ISP-mode opcode, and the wait for the flash to be ready.
    Result EnterIspMode() override;
    Result ExitIspMode() override;
    // Every 4 KB sector that the range touches; kAddressBeyondFlash past the flash size.
    Result Erase(uint32_t address, uint32_t length) override;
    // The whole chip with the part's chip-erase opcode.
    Result Erase() override;
    Result ReadData(uint32_t address, uint8_t* buffer, uint32_t length) override;
    // Writes in chunks that never cross a page; chunks of 0xFF bytes are skipped (the flash is
    // erased there). kFail before any request when the part's page size is 0 or larger than one
    // request carries.
    Result ProgramData(uint32_t address, const uint8_t* data, uint32_t length) override;

    Result Erase_Sector(uint32_t address, uint32_t length);
    // Reads the range back and compares it with `reference`; without a reference every byte must
    // be 0xFF. kDataMismatch at the first chunk that differs.
    Result VerifyData(uint32_t address, const uint8_t* reference, uint32_t length);

    // The part's unprotect sequence: (ISP mode,) its unprotect opcodes as bare opcodes, ISP mode.
    Result CloseFlashProtection();
    // The unprotect steps that begin each erase step and each written chunk.
    Result UnprotectBeforeErase();
    Result UnprotectBeforeProgram();

    const FlashRecord& Part() const { return m_part; }
    uint32_t PageSize() const { return m_pageSize; }
    uint32_t ChipEraseTimeout() const { return m_chipEraseTimeout; }
    uint32_t StatusTimeout() const { return m_statusTimeout; }
    bool EraseUnprotected() const { return m_eraseUnprotected; }
    bool ProgramUnprotected() const { return m_programUnprotected; }
    HubVendorCommand& Commands() { return m_commands; }

private:
    // The part, asked in ISP mode until it is identified or answers the same IDs twice in a row
    // (kDataMismatch, `answered` those IDs); kFlashReadFailed when no two answers in a row agreed.
    static Result Identify(HubVendorCommand& commands, FlashRecord& part, std::vector<FlashId>& answered);
    // kAddressBeyondFlash when [address, address + length) passes the flash size or `limit`.
    Result CheckRange(uint32_t address, uint32_t length, uint32_t limit);
    // One flash read with its failure message.
    Result ReadChunk(uint32_t address, uint8_t* buffer, uint32_t n);
    // The length of the chunk at `address`: at most `chunk` and `rest`, and never across a page.
    uint32_t ChunkAt(uint32_t address, uint32_t chunk, uint32_t rest) const;
    bool WriteSizesUsable(uint32_t chunk);
    // Sets the flags after a successful unprotect sequence.
    void RememberUnprotect(bool forProgramming);
    bool OwnerOnUsb3() const { return m_owner && m_owner->bcdUsb >= 0x0300; }

    FlashRecord m_part;
    HubVendorCommand m_commands;
    std::optional<HubFlashOwner> m_owner;
    uint32_t m_chipEraseTimeout = 0;
    uint32_t m_statusTimeout = kStatusTimeoutMs;
    uint32_t m_pageSize = 0;
    uint32_t m_flashSize = 0;
    bool m_eraseUnprotected = false;
    bool m_programUnprotected = false;
};

}  // namespace kvi
