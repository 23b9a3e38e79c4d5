#pragma once
// TI's Power Delivery controller behind the hub's TI bridge request (0xAD, wIndex its slave
// address): registers read (IN, wValue the register) and written (OUT, wValue's high byte 0), and
// 4CC tasks (OUT, the task's index in wValue's high byte and a DATA register in its low byte) that
// run on receipt, their input the request's data and their output in that DATA register. The
// controller has its own flash with an 8 KB flash header naming two regions, boots the region its
// boot flags pick (the other when that one holds no valid, whole region) and runs its application,
// which reports "APP" in its mode register after the description's number of reads. The model's
// picks are listed in DockModelSettings.h.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "sim/dock/BridgedChip.h"
#include "sim/dock/chips/ChipFlashArray.h"

namespace sim {

struct TiPdChipDescription {
    uint8_t slaveAddress = 0x23;
    uint32_t flashSize = 0x80000;
    // What its flash holds from address 0 on (the rest erased); nothing: blank, the controller
    // boots nothing and never runs its application.
    std::vector<uint8_t> flash;
    // The first u32 of the boot-flags register (0x2D); bit 4 makes it boot region 1 first.
    uint32_t bootFlags = 0;
    // After each start, the mode register reads "BOOT" this many times before "APP".
    uint32_t modeReadsBeforeApp = 0;
};

class TiPdChip : public BridgedChip {
public:
    static constexpr uint8_t kRequest = 0xAD;
    static constexpr uint32_t kBlockSize = 4096;
    static constexpr uint32_t kChunkSize = 64;

    // `settings` and `violations` must outlive the chip. It boots at once.
    TiPdChip(const TiPdChipDescription& description, const DockModelSettings& settings, ViolationLog& violations);
    // Places one in a dock description: `hub.bridgedChips.push_back(TiPdChip::Maker(d))`.
    static BridgedChipMaker Maker(const TiPdChipDescription& description);

    ChipAnswer Request(const UsbSetup& setup, uint8_t* data) override;
    void PowerCycle() override;
    ChipFirmware Firmware() const override;
    std::optional<uint32_t> ImageVersion(std::span<const uint8_t> image) const override;

    // --- inspection ---
    const ChipFlashArray& Flash() const { return m_flash; }
    // The region it booted last; nothing when none held a valid region.
    std::optional<int> BootedRegion() const { return m_booted; }
    // The version of the region it runs; 0 when it runs none.
    uint32_t RunningVersion() const { return m_version; }
    // Starts since power-on (restart tasks and power cycles).
    uint32_t Restarts() const { return m_restarts; }
    uint8_t PortConfig(size_t byte) const { return m_portConfig.at(byte); }
    // The region pointer the flash header gives (u32 at 0 + u32 at 4092, or at 4096 + at 8188).
    uint32_t RegionPointer(int region) const;

private:
    using DataRegister = std::array<uint8_t, kChunkSize>;
    struct Region {
        uint32_t address = 0;
        uint32_t writtenLength = 0;
        uint32_t version = 0;
    };

    ChipAnswer Refuse(ViolationKind kind, const UsbSetup& setup, const char* why);
    ChipAnswer ReadRegister(const UsbSetup& setup, uint8_t* data);
    ChipAnswer WriteRegister(const UsbSetup& setup, const uint8_t* data);
    ChipAnswer Task(const UsbSetup& setup, const uint8_t* data);
    // Runs a task whose form was checked; its output goes to `out`.
    void Run(uint8_t task, std::span<const uint8_t> input, DataRegister& out);
    // Erases the blocks and ends the write in progress: FLwd needs a new address (FLad) after it.
    uint8_t Erase(uint32_t address, uint32_t blocks);
    uint8_t WriteChunk(std::span<const uint8_t> chunk);
    uint8_t VerifyRegion(uint32_t address) const;
    void Boot();
    // The valid region at `address`: the region magic, and its header's fields inside the flash.
    std::optional<Region> RegionAt(uint32_t address) const;
    static std::optional<Region> RegionIn(std::span<const uint8_t> bytes, uint32_t address);
    // The region at `address` when the controller would boot it.
    std::optional<Region> BootableRegionAt(uint32_t address) const;
    // Whether `task` finds the controller busy: every task during an erase, another write during a
    // write.
    bool Busy(uint8_t task) const;
    DataRegister* DataRegisterOf(uint8_t reg);

    TiPdChipDescription m_description;
    const DockModelSettings& m_settings;
    ViolationLog& m_violations;
    ChipFlashArray m_flash;
    std::array<DataRegister, 2> m_data{};
    std::array<uint8_t, 8> m_portConfig{};
    std::optional<uint32_t> m_writeAddress;
    uint64_t m_eraseBusyUntilMs = 0;
    uint64_t m_writeBusyUntilMs = 0;
    std::optional<int> m_booted;
    uint32_t m_version = 0;
    uint32_t m_modeReads = 0;
    uint32_t m_restarts = 0;
};

}  // namespace sim
