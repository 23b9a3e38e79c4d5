// The TI programmer: settings, register access and 4CC tasks through the hub's TI bridge, image and
// running versions, and the I2C console.
#include "programmers/ti/TiPdCtrl.h"

#include <array>
#include <cstring>
#include <string>

#include "core/IniFile.h"
#include "core/Log.h"
#include "core/TextUtil.h"
#include "engine/IspEx.h"
#include "engine/KvFilterProtocol.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "programmers/i2c/I2cCommandTables.h"
#include "programmers/ImageFile.h"
#include "programmers/ProgrammerLog.h"

namespace kvi {
namespace {

// Every register read, register write and 4CC task goes out as a vendor request with this code.
constexpr uint8_t kRequest = 0xAD;
// Reported unchanged to the I2C console by GetI2cConfig.
constexpr uint8_t kFieldMask = 12;
// A setup value whose low byte is 0xFF sends SendCmd to SendTaskCmd, which takes the task code
// from the high byte.
constexpr uint8_t kTaskMarker = 0xFF;
// DisablePort ORs these into the first byte of the port configuration.
constexpr uint8_t kPortDisableBits = 0x03;
constexpr uint16_t kModeLength = 4;
constexpr uint16_t kCustomerVersionLength = 8;
constexpr uint16_t kPortConfigLength = 8;
constexpr uint16_t kBootFlagsLength = 12;
constexpr uint16_t kReadChunk = 16;

// The request value packs `high` above `value`: registers pass high 0, and tasks pass the data
// register with the task code above it. The slave address goes in the index. A missing engine
// gives kFail.
Result BridgeRequest(uint8_t type, uint8_t value, uint8_t high, uint8_t slave, uint8_t* data, uint16_t n) {
    CIspEx* engine = CIspEx::GetInstance();
    if (engine == nullptr) return kFail;
    return engine->VendorRequest(type, kRequest, static_cast<uint16_t>(high << 8 | value), slave, data, n);
}

// Little-endian: 0x00012345 becomes {0x45, 0x23, 0x01, 0x00}.
std::array<uint8_t, 4> Le32(uint32_t value) {
    std::array<uint8_t, 4> bytes{};
    kvflt::StoreLe32(bytes.data(), value);
    return bytes;
}

}  // namespace

TiPdCtrl::TiPdCtrl() : IspCtrl(ProgrammerKind::TiPd) { LoadSettings(); }

// CmdPort equal to 1 (also the default) selects registers 0x08/0x09, and any other value selects
// 0x10/0x11. SlaveAddr falls back to kDefaultSlaveAddress. Without a settings file the members are
// not changed and kFileOpenFailed is returned.
Result TiPdCtrl::LoadSettings() {
    char path[kFlashTablePathSize] = {};
    if (!IniFile::FindSettingsFile(path, sizeof path)) return kFileOpenFailed;
    const IniFile ini(path);
    const bool firstPort = ini.GetInt("CmdPort", "PD", 1) == 1;
    m_cmdRegister = firstPort ? 0x08 : 0x10;
    m_dataRegister = firstPort ? 0x09 : 0x11;
    m_slaveAddress = static_cast<uint8_t>(ini.GetInt("SlaveAddr", "PD", kDefaultSlaveAddress));
    return kOk;
}

// ---- registers and tasks ----

Result TiPdCtrl::ReadRegister(uint8_t reg, uint8_t* out, uint16_t n) {
    return BridgeRequest(kvflt::kRequestTypeVendorIn, reg, 0, m_slaveAddress, out, n);
}

Result TiPdCtrl::WriteRegister(uint8_t reg, const uint8_t* data, uint16_t n) {
    // An OUT request only reads its data.
    return BridgeRequest(kvflt::kRequestTypeVendorOut, reg, 0, m_slaveAddress, const_cast<uint8_t*>(data), n);
}

// The input is written to the data register with the task code in the high byte. The reply is read
// back from the same register only when the write succeeded and `output` is not empty.
Result TiPdCtrl::Send4ccTask(uint8_t task, std::span<const uint8_t> input, std::span<uint8_t> output) {
    Result r = BridgeRequest(kvflt::kRequestTypeVendorOut, m_dataRegister, task, m_slaveAddress,
                             const_cast<uint8_t*>(input.data()), static_cast<uint16_t>(input.size()));
    if (r != kOk || output.empty()) return r;
    return ReadRegister(m_dataRegister, output.data(), static_cast<uint16_t>(output.size()));
}

// The task's whole reply is one status byte.
Result TiPdCtrl::StatusTask(uint8_t task, std::span<const uint8_t> input, uint8_t& status, const char* function) {
    const Result r = Send4ccTask(task, input, std::span<uint8_t>(&status, 1));
    return r == kOk ? kOk : LogStepFailure(function, __LINE__, r);
}

// The address is sent as 4 little-endian bytes.
Result TiPdCtrl::AddressStatusTask(uint8_t task, uint32_t address, uint8_t& status, const char* function) {
    return StatusTask(task, Le32(address), status, function);
}

// Sends one region byte and receives a 4-byte little-endian pointer. `pointer` is left unchanged
// on failure.
Result TiPdCtrl::Send4cc_FLrr(uint8_t region, uint32_t& pointer) {
    std::array<uint8_t, 4> out{};
    const Result r = Send4ccTask(kFLrr, std::span<const uint8_t>(&region, 1), out);
    if (r != kOk) return LogStepFailure("kvi::TiPdCtrl::Send4cc_FLrr", __LINE__, r);
    pointer = kvflt::LoadLe32(out.data());
    return kOk;
}

Result TiPdCtrl::Send4cc_FLrd(uint32_t address, std::span<uint8_t> out) {
    const Result r = Send4ccTask(kFLrd, Le32(address), out);
    return r == kOk ? kOk : LogStepFailure("kvi::TiPdCtrl::Send4cc_FLrd", __LINE__, r);
}

// The input is 5 bytes: the little-endian address followed by the block count.
Result TiPdCtrl::Send4cc_FLem(uint32_t address, uint8_t blocks, uint8_t& status) {
    std::array<uint8_t, 5> input{};
    kvflt::StoreLe32(input.data(), address);
    input[4] = blocks;
    return StatusTask(kFLem, input, status, "kvi::TiPdCtrl::Send4cc_FLem");
}

Result TiPdCtrl::Send4cc_FLad(uint32_t address, uint8_t& status) {
    return AddressStatusTask(kFLad, address, status, "kvi::TiPdCtrl::Send4cc_FLad");
}

// The chunk has a fixed size, so every write task sends exactly kChunkSize bytes.
Result TiPdCtrl::Send4cc_FLwd(std::span<const uint8_t, kChunkSize> chunk, uint8_t& status) {
    return StatusTask(kFLwd, chunk, status, "kvi::TiPdCtrl::Send4cc_FLwd");
}

Result TiPdCtrl::Send4cc_FLvy(uint32_t address, uint8_t& status) {
    return AddressStatusTask(kFLvy, address, status, "kvi::TiPdCtrl::Send4cc_FLvy");
}

// Sends no input and reads no reply.
Result TiPdCtrl::Send4cc_GAID() {
    const Result r = Send4ccTask(kGAID, {}, {});
    return r == kOk ? kOk : LogStepFailure("kvi::TiPdCtrl::Send4cc_GAID", __LINE__, r);
}

Result TiPdCtrl::Send4cc_GPsh(uint8_t value, uint8_t& status) {
    return StatusTask(kGPsh, std::span<const uint8_t>(&value, 1), status, "kvi::TiPdCtrl::Send4cc_GPsh");
}

Result TiPdCtrl::Send4cc_GPsl(uint8_t value, uint8_t& status) {
    return StatusTask(kGPsl, std::span<const uint8_t>(&value, 1), status, "kvi::TiPdCtrl::Send4cc_GPsl");
}

// ---- controller state ----

Result TiPdCtrl::VerifyMode() {
    Log(kTraceText, "%s\n", "kvi::TiPdCtrl::VerifyMode");
    // Reads the 4-byte mode up to kModePolls times, sleeping kModePollMs between reads. Only the
    // first three bytes are compared. A failed read ends the loop with its code; running out of
    // polls gives kNotApplicationMode.
    for (uint32_t poll = 0; poll < kModePolls; ++poll) {
        uint8_t mode[kModeLength] = {};
        const Result r = ReadRegister(kModeRegister, mode, kModeLength);
        if (r != kOk) return LogStepFailure("kvi::TiPdCtrl::VerifyMode", __LINE__, r);
        if (std::memcmp(mode, "APP", 3) == 0) return kOk;
        platform::Clock().Sleep(kModePollMs);
    }
    return kNotApplicationMode;
}

Result TiPdCtrl::ReadBootFlags(uint32_t& flags) {
    Log(kTraceText, "%s\n", "kvi::TiPdCtrl::ReadBootFlags");
    uint8_t reply[kBootFlagsLength] = {};
    const Result r = ReadRegister(kBootFlagsRegister, reply, kBootFlagsLength);
    if (r != kOk) return LogStepFailure("kvi::TiPdCtrl::ReadBootFlags", __LINE__, r);
    // Only the first 4 of the 12 bytes are kept, little-endian.
    flags = kvflt::LoadLe32(reply);
    return kOk;
}

// Read-modify-write of all 8 bytes; only the two low bits of byte 0 change.
Result TiPdCtrl::DisablePort() {
    uint8_t config[kPortConfigLength] = {};
    Result r = ReadRegister(kPortConfigRegister, config, kPortConfigLength);
    if (r != kOk) return LogStepFailure("kvi::TiPdCtrl::DisablePort", __LINE__, r);
    config[0] |= kPortDisableBits;
    r = WriteRegister(kPortConfigRegister, config, kPortConfigLength);
    return r == kOk ? kOk : LogStepFailure("kvi::TiPdCtrl::DisablePort", __LINE__, r);
}

// ---- versions ----

Result TiPdCtrl::GetBinFwVersion(const KvDevice*, IspItem* item) {
    if (item == nullptr || item->FwPath.empty()) return kFail;
    std::string narrow;
    // The narrow copy of the path is used only in the error message.
    WideToNarrow(item->FwPath, narrow);
    ImageFile file;
    if (file.Open(item->FwPath) != kOk) {
        DebugPrint(kErrorText, "%s Unable to open file[%s]!\n", "kvi::TiPdCtrl::GetBinFwVersion", narrow.c_str());
        return kFileOpenFailed;
    }
    uint32_t size = 0;
    Result r = file.Size(size);
    if (r != kOk) return r;
    // The whole image is read into memory before TiPdImage::FileVersion parses it. A parse failure
    // hands its reason text to RefuseImage.
    std::vector<uint8_t> image(size);
    r = file.ReadAt(0, image);
    if (r != kOk) return r;
    uint32_t version = 0;
    std::string why;
    if (TiPdImage::FileVersion(image, version, why) != kOk) return RefuseImage(*this, "%s", why.c_str());
    item->Version = version;
    return kOk;
}

Result TiPdCtrl::ReadVersion(const KvDevice*, IspItem* item) {
    if (item == nullptr) return kFail;
    // The version register is read only after the controller reports APP mode.
    Result r = VerifyMode();
    if (r != kOk) return r;
    uint8_t version[kCustomerVersionLength] = {};
    r = ReadRegister(kCustomerVersionRegister, version, kCustomerVersionLength);
    if (r != kOk) return LogStepFailure("kvi::TiPdCtrl::ReadVersion", __LINE__, r);
    // The first 4 of the 8 bytes, little-endian.
    item->Version = kvflt::LoadLe32(version);
    return kOk;
}

// ---- the I2C console ----

Result TiPdCtrl::GetI2cConfig(const KvDevice*, I2cConfig& out) {
    // The member is refreshed on each call, so a slave address changed by LoadSettings shows up
    // here.
    m_i2cConfig.kind = static_cast<uint32_t>(I2cConsoleKind::TiPd);
    m_i2cConfig.fieldMask = kFieldMask;
    m_i2cConfig.slaveAddress = m_slaveAddress;
    out = m_i2cConfig;
    return kOk;
}

Result TiPdCtrl::ListCommands(const KvDevice*, std::vector<I2cCommand>& list) {
    AppendCommands(TiPdI2cCommands(), list);
    return kOk;
}

Result TiPdCtrl::SendCmd(const KvDevice*, I2cTransfer& transfer) {
    const I2cSetup& s = transfer.setup;
    const uint8_t reg = static_cast<uint8_t>(s.value);
    // A task request takes this path before the register whitelist, so 0xFF never needs to be in
    // the switch.
    if (reg == kTaskMarker) return SendTaskCmd(transfer);
    // Only these five registers can be reached from the console; any other register gives kFail.
    switch (reg) {
        case kModeRegister:
        case kCustomerVersionRegister:
        case kVersionRegister:
        case kPortConfigRegister:
        case kBootFlagsRegister:
            break;
        default:
            return kFail;
    }
    // The buffer must hold the requested length even for the port-configuration write, which
    // ignores the caller's data.
    if (transfer.data == nullptr || transfer.capacity < s.length) return kFail;
    // A vendor-OUT request on the port configuration does not send the caller's bytes; it runs
    // DisablePort and reports 0 bytes returned.
    if (reg == kPortConfigRegister && s.requestType == kvflt::kRequestTypeVendorOut) {
        transfer.returned = 0;
        return DisablePort();
    }
    // Every other allowed request is a read of s.length bytes, whatever its direction.
    const Result r = ReadRegister(reg, transfer.data, s.length);
    if (r != kOk) return LogStepFailure("kvi::TiPdCtrl::SendCmd", __LINE__, r);
    transfer.returned = s.length;
    return kOk;
}

Result TiPdCtrl::SendTaskCmd(I2cTransfer& transfer) {
    const uint8_t task = static_cast<uint8_t>(transfer.setup.value >> 8);
    uint8_t* data = transfer.data;
    // A null buffer counts as capacity 0, so every task that needs data fails its size check.
    const uint16_t capacity = data != nullptr ? transfer.capacity : 0;
    Result r = kFail;
    switch (task) {
        case kFLrr: {
            if (capacity < 4) return kFail;
            uint32_t pointer = 0;
            // The region comes from data[0]. On success the pointer overwrites the first 4 bytes;
            // 4 is reported as returned even when the task fails.
            r = Send4cc_FLrr(data[0], pointer);
            if (r == kOk) kvflt::StoreLe32(data, pointer);
            transfer.returned = 4;
            return r;
        }
        case kFLrd:
            if (capacity < 4) return kFail;
            // The first 4 bytes give the address, then the reply overwrites the whole buffer, all
            // `capacity` bytes.
            r = Send4cc_FLrd(kvflt::LoadLe32(data), std::span<uint8_t>(data, capacity));
            transfer.returned = capacity;
            return r;
        case kFLvy:
            if (capacity < 4) return kFail;
            // The address is read from the first 4 bytes, and the status byte then replaces
            // data[0].
            r = Send4cc_FLvy(kvflt::LoadLe32(data), data[0]);
            break;
        case kGAID:
            // Nothing is read back, so `returned` is left as it was.
            return Send4cc_GAID();
        case kGPsh:
            if (capacity < 1) return kFail;
            // data[0] is sent as the value and then overwritten by the status byte.
            r = Send4cc_GPsh(data[0], data[0]);
            break;
        case kGPsl:
            if (capacity < 1) return kFail;
            r = Send4cc_GPsl(data[0], data[0]);
            break;
        default:
            return kFail;
    }
    // The one-byte status tasks (FLvy, GPsh, GPsl) report 1 byte even when the task failed.
    transfer.returned = 1;
    return r;
}

}  // namespace kvi
