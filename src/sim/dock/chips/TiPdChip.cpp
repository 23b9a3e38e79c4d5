/*
 * Models a TI Power Delivery controller reached through the hub's vendor request, addressed by
 * wIndex as its slave address. A wValue high byte of 0 reads or writes a register named by the low
 * byte. Any other high byte runs a task by that index, and its result goes into the DATA register
 * named by the low byte. Boot picks the first whole region the flash header points to, and that
 * choice sets the reported mode and version. Flash updates go through FLad, then a series of FLwd
 * chunks, with FLem erases. Erases and writes set busy deadlines that later tasks check against
 * the clock.
 */
#include "sim/dock/chips/TiPdChip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Clock.h"
#include "platform/Host.h"
#include "sim/dock/LittleEndian.h"

namespace sim {
namespace {

constexpr uint8_t kVendorIn = 0xC0;
constexpr uint8_t kVendorOut = 0x40;
// The two DATA registers, matched by position to m_data[0] and m_data[1].
constexpr uint8_t kDataRegisters[] = {0x09, 0x11};

// Registers and their sizes.
constexpr uint8_t kMode = 0x03;
constexpr uint8_t kCustomerVersion = 0x06;
constexpr uint8_t kVersion = 0x0F;
constexpr uint8_t kPortConfig = 0x28;
constexpr uint8_t kBootFlags = 0x2D;

// Tasks by the index the hub knows them by, with the length of their input.
constexpr uint8_t kFLrr = 1, kFLrd = 3, kFLem = 4, kFLad = 5, kFLwd = 6, kFLvy = 7, kGPsl = 10;
// A task's index paired with the exact input length its transfer must carry.
struct TaskForm {
    uint8_t task;
    uint16_t input;
};
// FLwd takes 64-byte chunks. FLem takes a 4-byte address plus one block-count byte.
constexpr TaskForm kTasks[] = {{kFLrr, 1}, {kFLrd, 4}, {kFLem, 5}, {kFLad, 4}, {kFLwd, 64}, {kFLvy, 4}, {kGPsl, 1}};

constexpr uint8_t kStatusOk = 0;
constexpr uint8_t kStatusFailed = 1;
// Reported in a DATA register's first byte while the chip is busy, telling the host to retry.
constexpr uint8_t kStatusBusy = 0xFF;
// FLrd always returns this many flash bytes.
constexpr uint32_t kFlashReadChunk = 16;

// The flash header and a region's header.
constexpr uint32_t kRegionMagic = 0xACE00001u;
constexpr uint32_t kRegionHeaderSize = 80;
// Each region's pointer is the sum of the words at these two offsets: 0 and 4092 for region 0,
// 4096 and 8188 for region 1.
constexpr uint32_t kPointerFields[2][2] = {{0, 4092}, {4096, 8188}};
// Offsets of fields within a region header. The region's written length is the patch offset plus
// the patch length.
constexpr uint32_t kPatchOffset = 8, kPatchLength = 12, kConfigLength = 68, kConfigOffset = 72;
// Configuration records start this far into the configuration block.
constexpr uint32_t kFirstRecord = 36;
// Compared with a record's tag after its low byte is cleared.
constexpr uint32_t kVersionTag = 0x07000600u;

// Size of each readable register. A size of 0 means the register is not modelled.
uint16_t RegisterSize(uint8_t reg) {
    switch (reg) {
        case kMode: return 4;
        case kCustomerVersion: return 8;
        case kVersion: return 4;
        case kPortConfig: return 8;
        case kBootFlags: return 12;
        default: return 0;
    }
}

// Linear lookup in kTasks. Returns null for an index the table lacks.
const TaskForm* FormOf(uint8_t task) {
    for (const TaskForm& form : kTasks)
        if (form.task == task) return &form;
    return nullptr;
}

uint64_t NowMs() { return platform::Clock().TickMs(); }

}  // namespace

TiPdChip::TiPdChip(const TiPdChipDescription& description, const DockModelSettings& settings,
                   ViolationLog& violations)
    : m_description(description),
      m_settings(settings),
      m_violations(violations),
      m_flash(description.flashSize, description.flash) {
    Boot();
}

BridgedChipMaker TiPdChip::Maker(const TiPdChipDescription& description) {
    // The lambda captures the description by value, so each chip it makes gets its own copy.
    return [description](const BridgedChipContext& context) -> std::unique_ptr<BridgedChip> {
        return std::make_unique<TiPdChip>(description, context.settings, context.violations);
    };
}

void TiPdChip::PowerCycle() {
    // The settings decide whether a power loss tears a write that is still running.
    if (m_settings.powerLossTearsRunningWrite) m_flash.Tear(m_settings.tornWriteDonePercent);
    m_writeAddress.reset();
    m_eraseBusyUntilMs = 0;
    m_writeBusyUntilMs = 0;
    // Both DATA registers read zero after the restart.
    m_data = {};
    Boot();
}

// ---- booting ----

uint32_t TiPdChip::RegionPointer(int region) const {
    // Returns 0 when the flash is too small to hold the second pointer word. Region 1 needs 8192
    // bytes.
    const std::vector<uint8_t>& f = m_flash.Bytes();
    const auto& fields = kPointerFields[region == 0 ? 0 : 1];
    if (!m_flash.Contains(fields[1], 4)) return 0;
    return le::Get32(&f[fields[0]]) + le::Get32(&f[fields[1]]);
}

// Parses a region in the live flash contents.
std::optional<TiPdChip::Region> TiPdChip::RegionAt(uint32_t address) const {
    return RegionIn(m_flash.Bytes(), address);
}

// A region that parses but whose written span is not whole, for example after a torn write, is
// skipped only when tiBootsOnlyWholeRegions is set.
std::optional<TiPdChip::Region> TiPdChip::BootableRegionAt(uint32_t address) const {
    std::optional<Region> region = RegionAt(address);
    if (region && m_settings.tiBootsOnlyWholeRegions && !m_flash.Whole(address, region->writtenLength))
        return std::nullopt;
    return region;
}

// Validates an 80-byte header with the magic word and checks that the written span and the
// configuration block fit in `bytes`. It then scans the configuration records for the version. A
// region without a version record reports version 0.
std::optional<TiPdChip::Region> TiPdChip::RegionIn(std::span<const uint8_t> bytes, uint32_t address) {
    const auto inside = [&bytes](uint64_t at, uint64_t length) { return at + length <= bytes.size(); };
    if (!inside(address, kRegionHeaderSize)) return std::nullopt;
    const uint8_t* header = bytes.data() + address;
    if (le::Get32(header) != kRegionMagic) return std::nullopt;
    // Sums are taken in 64 bits so that large header fields cannot wrap around and slip past the
    // size checks.
    const uint64_t written = uint64_t{le::Get32(header + kPatchOffset)} + le::Get32(header + kPatchLength);
    const uint64_t configStart = uint64_t{address} + le::Get32(header + kConfigOffset);
    const uint64_t configEnd = configStart + le::Get32(header + kConfigLength);
    if (!inside(address, written) || configEnd > bytes.size()) return std::nullopt;
    Region region{address, static_cast<uint32_t>(written), 0};
    // Each record has a 4-byte tag. The tag's top byte gives the length of the rest of the record,
    // minus one. Example: a tag with top byte 3 moves the scan 8 bytes on.
    for (uint64_t at = configStart + kFirstRecord; at + 8 <= configEnd;) {
        const uint32_t tag = le::Get32(bytes.data() + at);
        // On a match, the version is the 32-bit word right after the tag.
        if ((tag & 0xFFFFFF00u) == kVersionTag) {
            region.version = le::Get32(bytes.data() + at + 4);
            break;
        }
        at += 4 + (tag >> 24) + 1;
    }
    return region;
}

ChipFirmware TiPdChip::Firmware() const {
    ChipFirmware firmware{"pd", "TI Power Delivery controller", std::nullopt, false};
    if (m_booted) firmware.version = m_version;
    return firmware;
}

// A region image starts with its region header; a full image is the flash from address 0 on and
// boots region 0 as the flash header places it.
std::optional<uint32_t> TiPdChip::ImageVersion(std::span<const uint8_t> image) const {
    // First tries the image as a single region. Otherwise it treats the image as a full flash and
    // follows region 0's pointer, which needs at least 4096 bytes.
    std::optional<Region> region = RegionIn(image, 0);
    if (!region && image.size() >= kPointerFields[0][1] + 4) {
        const uint64_t pointer = uint64_t{le::Get32(&image[kPointerFields[0][0]])} + le::Get32(&image[kPointerFields[0][1]]);
        if (pointer < image.size()) region = RegionIn(image, static_cast<uint32_t>(pointer));
    }
    if (!region) return std::nullopt;
    return region->version;
}

// Every boot counts as a restart and makes the mode register read BOOT again.
void TiPdChip::Boot() {
    ++m_restarts;
    m_modeReads = 0;
    m_booted.reset();
    m_version = 0;
    // Boot flag bit 4 makes region 1 the first choice. The other region is the fallback.
    const int first = (m_description.bootFlags & (1u << 4)) != 0 ? 1 : 0;
    // When neither region is bootable, the chip stays unbooted with version 0, and the mode
    // register keeps reading BOOT.
    for (int region : {first, 1 - first}) {
        if (std::optional<Region> r = BootableRegionAt(RegionPointer(region))) {
            m_booted = region;
            m_version = r->version;
            return;
        }
    }
}

// ---- requests ----

ChipAnswer TiPdChip::Refuse(ViolationKind kind, const UsbSetup& setup, const char* why) {
    // Logs the request with wValue and its description, then stalls the transfer.
    m_violations.Record(kind, setup.value, "TI PD: " + std::string(why) + ": " + Describe(setup));
    return ChipAnswer::Stalled;
}

// Returns null for any register that is not one of the two DATA registers.
TiPdChip::DataRegister* TiPdChip::DataRegisterOf(uint8_t reg) {
    for (size_t i = 0; i < std::size(kDataRegisters); ++i)
        if (kDataRegisters[i] == reg) return &m_data[i];
    return nullptr;
}

// An erase blocks every task until its deadline. A write blocks only further FLwd tasks.
bool TiPdChip::Busy(uint8_t task) const {
    const uint64_t now = NowMs();
    return now < m_eraseBusyUntilMs || (task == kFLwd && now < m_writeBusyUntilMs);
}

// Only the controller's request with its own slave address in wIndex is claimed. Transfers in the
// device-to-host direction are reads, and the high byte of wValue separates register writes from
// tasks.
ChipAnswer TiPdChip::Request(const UsbSetup& setup, uint8_t* data) {
    if (setup.request != kRequest || setup.index != m_description.slaveAddress) return ChipAnswer::NotMine;
    if (setup.requestType == kVendorIn) return ReadRegister(setup, data);
    if (setup.requestType != kVendorOut) return Refuse(ViolationKind::UnknownRequest, setup, "request direction");
    // Example: wValue 0x0609 runs task 6 (FLwd) with its result in DATA register 0x09. wValue
    // 0x0028 writes the port configuration.
    return (setup.value >> 8) == 0 ? WriteRegister(setup, data) : Task(setup, data);
}

// A read may ask for fewer bytes than the register holds and gets that prefix. Longer reads and
// empty reads are refused.
ChipAnswer TiPdChip::ReadRegister(const UsbSetup& setup, uint8_t* data) {
    const uint8_t reg = static_cast<uint8_t>(setup.value);
    if ((setup.value >> 8) != 0) return Refuse(ViolationKind::UnknownRequest, setup, "register read form");
    if (const DataRegister* d = DataRegisterOf(reg)) {
        if (setup.length == 0 || setup.length > d->size())
            return Refuse(ViolationKind::MalformedCommand, setup, "DATA read length");
        std::copy_n(d->begin(), setup.length, data);
        return ChipAnswer::Done;
    }
    const uint16_t size = RegisterSize(reg);
    if (size == 0) return Refuse(ViolationKind::UnknownRequest, setup, "register not modelled");
    if (setup.length == 0 || setup.length > size)
        return Refuse(ViolationKind::MalformedCommand, setup, "register read length");
    std::vector<uint8_t> value(size, 0);
    switch (reg) {
        case kMode: {
            // Reads BOOT until modeReadsBeforeApp reads have passed since boot, and always when no
            // region booted. Each read counts. Example: with 2, the first two reads give BOOT and
            // the third gives APP.
            const bool app = m_booted && m_modeReads >= m_description.modeReadsBeforeApp;
            ++m_modeReads;
            std::memcpy(value.data(), app ? "APP " : "BOOT", 4);
            break;
        }
        case kCustomerVersion:
        // Both version registers report the booted region's version in their first four bytes,
        // with the rest zero.
        case kVersion:
            le::Put32(value.data(), m_version);
            break;
        case kPortConfig:
            std::copy(m_portConfig.begin(), m_portConfig.end(), value.begin());
            break;
        case kBootFlags:
            le::Put32(value.data(), m_description.bootFlags);
            break;
    }
    std::copy_n(value.begin(), setup.length, data);
    return ChipAnswer::Done;
}

// Only the port configuration is writable. A short write replaces just its leading bytes.
ChipAnswer TiPdChip::WriteRegister(const UsbSetup& setup, const uint8_t* data) {
    if (setup.value != kPortConfig) return Refuse(ViolationKind::UnknownRequest, setup, "register not writable");
    if (setup.length == 0 || setup.length > m_portConfig.size())
        return Refuse(ViolationKind::MalformedCommand, setup, "register write length");
    std::copy_n(data, setup.length, m_portConfig.begin());
    return ChipAnswer::Done;
}

// Checks run in order: a DATA register must receive the result, the task must be known, and the
// input length must be exact. A refusal leaves the DATA register untouched.
ChipAnswer TiPdChip::Task(const UsbSetup& setup, const uint8_t* data) {
    const uint8_t task = static_cast<uint8_t>(setup.value >> 8);
    DataRegister* out = DataRegisterOf(static_cast<uint8_t>(setup.value));
    if (out == nullptr) return Refuse(ViolationKind::UnknownRequest, setup, "task without a DATA register");
    const TaskForm* form = FormOf(task);
    if (form == nullptr) return Refuse(ViolationKind::UnknownRequest, setup, "task not modelled");
    if (setup.length != form->input) return Refuse(ViolationKind::MalformedCommand, setup, "task input length");
    // Cleared before anything else, so every byte past the status that a task does not write reads
    // zero.
    out->fill(0);
    if (Busy(task)) {
        // A write answered busy is the protocol's retry; any other task is the host's fault.
        if (task != kFLwd)
            m_violations.Record(ViolationKind::CommandWhileBusy, setup.value, "TI PD: " + Describe(setup));
        (*out)[0] = kStatusBusy;
        return ChipAnswer::Done;
    }
    // Known tasks write their result into the cleared DATA register. A task that fails still
    // completes the transfer and reports failure in the status byte.
    Run(task, std::span<const uint8_t>(data, setup.length), *out);
    return ChipAnswer::Done;
}

// Each task reads its input in little-endian order and writes its status or data into `out`.
void TiPdChip::Run(uint8_t task, std::span<const uint8_t> input, DataRegister& out) {
    switch (task) {
        case kFLrr:
            if (input[0] > 1)
                m_violations.Record(ViolationKind::MalformedCommand, input[0], "TI PD: FLrr of no region");
            // Region numbers above 1 are logged and answered with pointer 0.
            le::Put32(out.data(), input[0] > 1 ? 0 : RegionPointer(input[0]));
            return;
        case kFLrd: {
            const uint32_t address = le::Get32(input.data());
            // A read that would run past the end of the flash is logged, and the DATA register
            // stays all zeros.
            if (!m_flash.Contains(address, kFlashReadChunk)) {
                m_violations.Record(ViolationKind::AddressBeyondPart, address, "TI PD: FLrd beyond the flash");
                return;
            }
            std::copy_n(m_flash.Bytes().begin() + address, kFlashReadChunk, out.begin());
            return;
        }
        case kFLem:
            // The fifth input byte is the number of 4 KB blocks to erase.
            out[0] = Erase(le::Get32(input.data()), input[4]);
            return;
        case kFLad: {
            const uint32_t address = le::Get32(input.data());
            // The address must leave room for a whole chunk. A refused FLad keeps any earlier
            // write address.
            const bool inside = m_flash.Contains(address, kChunkSize);
            if (inside) m_writeAddress = address;
            if (!inside) m_violations.Record(ViolationKind::AddressBeyondPart, address, "TI PD: FLad beyond the flash");
            out[0] = inside ? kStatusOk : kStatusFailed;
            return;
        }
        case kFLwd:
            out[0] = WriteChunk(input);
            return;
        case kFLvy:
            out[0] = VerifyRegion(le::Get32(input.data()));
            return;
        // Only a select value of 1 is accepted, and it reboots the chip in place from the flash as
        // it stands.
        case kGPsl:
            out[0] = input[0] == 1 ? kStatusOk : kStatusFailed;
            if (input[0] == 1) Boot();
            return;
    }
}

// Needs a block-aligned address, at least one block, and a range inside the flash. The count is
// widened to 64 bits for the range check.
uint8_t TiPdChip::Erase(uint32_t address, uint32_t blocks) {
    if (address % kBlockSize != 0 || blocks == 0) {
        m_violations.Record(ViolationKind::MalformedCommand, address, "TI PD: FLem needs whole 4 KB blocks");
        return kStatusFailed;
    }
    if (!m_flash.Contains(address, uint64_t{blocks} * kBlockSize)) {
        m_violations.Record(ViolationKind::AddressBeyondPart, address, "TI PD: FLem beyond the flash");
        return kStatusFailed;
    }
    // The erase happens at once. The busy deadline only models how long it takes.
    m_flash.Erase(address, blocks * kBlockSize);
    // A write runs from its address on up to the next erase (DockModelSettings.h).
    m_writeAddress.reset();
    // The flash is given the same deadline, so a power cycle before it passes can find the
    // operation still running.
    m_eraseBusyUntilMs = NowMs() + m_settings.tiEraseBusyMs;
    m_flash.RunsUntil(m_eraseBusyUntilMs);
    return kStatusOk;
}

// Each chunk goes to the current write address, which then advances by the chunk size. Example:
// after FLad 0x2000, two 64-byte FLwd tasks fill 0x2000 to 0x207F and leave the address at 0x2080.
uint8_t TiPdChip::WriteChunk(std::span<const uint8_t> chunk) {
    if (!m_writeAddress) {
        m_violations.Record(ViolationKind::MalformedCommand, 0, "TI PD: FLwd without a write address (FLad)");
        return kStatusFailed;
    }
    if (!m_flash.Contains(*m_writeAddress, chunk.size())) {
        m_violations.Record(ViolationKind::AddressBeyondPart, *m_writeAddress, "TI PD: FLwd beyond the flash");
        return kStatusFailed;
    }
    // The flash itself checks how the bytes are programmed and logs under the chip's name.
    m_flash.Program(*m_writeAddress, chunk, m_violations, "TI PD");
    *m_writeAddress += static_cast<uint32_t>(chunk.size());
    m_writeBusyUntilMs = NowMs() + m_settings.tiWriteBusyMs;
    m_flash.RunsUntil(m_writeBusyUntilMs);
    return kStatusOk;
}

// Succeeds only when a region header parses at the address and its whole written span holds the
// bytes that were written.
uint8_t TiPdChip::VerifyRegion(uint32_t address) const {
    const std::optional<Region> region = RegionAt(address);
    return region && m_flash.HoldsWhatWasWritten(address, region->writtenLength) ? kStatusOk : kStatusFailed;
}

}  // namespace sim
