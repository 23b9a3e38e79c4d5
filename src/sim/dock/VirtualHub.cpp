/*
 * Models one hub's vendor-request handling for the dock. Control is the single entry point: it
 * filters out silence, a missing flash, authentication and the fixed request codes, then
 * classifies the rest as mode, read or write requests and passes them on. Flash requests end as
 * SpiFrame transfers or commands on Target(), which is the hub's own flash or, after an answered
 * bridge check, the slave hub's. Flags for ISP mode, mask-ROM state and slave targeting live in
 * the hub; Reboot and PowerCycle reset them. Every refusal records a violation and stalls, while a
 * silent hub or an unacknowledged bridge address stalls without one.
 */
#include "sim/dock/VirtualHub.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "sim/dock/chips/KvPdController.h"
#include "sim/dock/HubAuthResponder.h"
#include "sim/host/VirtualClock.h"

namespace sim {
namespace {

// Standard bmRequestType values for vendor requests to the device, host-to-device and
// device-to-host.
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorIn = 0xC0;
constexpr uint8_t kIoControl = 0x90;
constexpr uint8_t kReadRegister = 0x72;
constexpr uint8_t kWriteRegister = 0x73;
constexpr uint16_t kRegisterValue = 0x0004;
constexpr uint8_t kI2cMaster = 0xAE;
constexpr uint8_t kPdBridge = 0xA9;
constexpr uint16_t kOtherRegisterValue = 0x0001;
constexpr uint16_t kMaxRegisterBytes = 64;
constexpr uint16_t kMaskRomSwitchRegister = 0x06FF;
constexpr uint16_t kEepromQuery = 0x0004;

// Mode request functions (wValue low byte).
constexpr uint8_t kLeaveIsp = 0;
constexpr uint8_t kEnterIsp = 1;
constexpr uint8_t kSwitchToMaskRom = 2;
constexpr uint8_t kReattach = 3;
// Read and write request functions (wValue low byte).
constexpr uint8_t kFnData = 0;
constexpr uint8_t kFnEraseOrAddressed = 1;
constexpr uint8_t kFnOpcodeReply = 2;  // read code: reply to an opcode; write code: status write
constexpr uint8_t kFnBareOpcode = 6;
constexpr uint16_t kBridgeCheck = 0x0008;
constexpr uint16_t kBridgeReplySize = 10;
constexpr std::array<uint8_t, kBridgeReplySize> kSlaveHubReply = {0x55, 0xAA, 0x55, 0xAA, 0x55,
                                                                  0xAA, 0x55, 0xAA, 0x55, 0xAA};
constexpr uint16_t kAddressCodeFlag = 0x100;
constexpr uint16_t kUnit64KForm = 0x200;
constexpr uint16_t kUnit32KForm = 0x300;

// The low byte of wValue selects the function within a mode, read or write request, and the high
// byte carries the SPI opcode.
uint8_t Function(const UsbSetup& s) { return static_cast<uint8_t>(s.value & 0xFF); }
uint8_t Opcode(const UsbSetup& s) { return static_cast<uint8_t>(s.value >> 8); }

// wValue bits 12-15 are address bits 16-19; wIndex is address bits 0-15.
uint32_t DataAddress(const UsbSetup& s) {
    // Example: wValue 0x3000 and wIndex 0x1234 give address 0x31234; wValue bits 8-11 are ignored
    // here.
    return (static_cast<uint32_t>(s.value >> 12) << 16) | s.index;
}

// The request codes the hub's firmware forwards over its I2C bridge to the chips behind it.
bool IsBridgeRequest(uint8_t request) {
    // Codes listed here are stalled without a violation when no bridged chip claims them, unlike
    // other unknown codes.
    switch (request) {
        case 0x7A: case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x7F:  // scaler debug, ISP, DDC/CI
        case 0xAA: case 0xAB:                                              // register transfers
        case 0xAD:                                                         // Power Delivery registers, tasks
        case 0xB4: case 0xB5: case 0xB6:                                   // microcontroller loader
            return true;
        default:
            return false;
    }
}

}  // namespace

VirtualHub::VirtualHub(const HubDescription& description, const DockModelSettings& settings,
                       ViolationLog& violations)
    : m_settings(settings),
      m_violations(violations),
      m_slaveHub(description.slaveHub || description.slaveHubFlash.has_value()),
      m_bridgeReply(kSlaveHubReply),
      m_maskRom(description.bootsMaskRom),
      m_eepromImage(description.eepromImage),
      m_bootsMaskRom(description.bootsMaskRom),
      m_maskRomBcdDevice(description.maskRomBcdDevice) {
    // Images are loaded after the status bits are set. The PD controller below gets this flash
    // pointer, which is null when the hub has no flash.
    if (description.flash) {
        m_flash = std::make_unique<SpiFlash>(*description.flash, settings, violations);
        m_flash->SetStatusBits(description.flashStatus);
        for (const FlashImage& image : description.flashImages) m_flash->Load(image.address, image.bytes);
    }
    if (description.slaveHubFlash)
        m_slaveFlash = std::make_unique<SpiFlash>(*description.slaveHubFlash, settings, violations);
    if (description.pd) m_pd = std::make_unique<KvPdController>(*description.pd, settings, violations, m_flash.get());
    const BridgedChipContext context{settings, violations};
    // A maker that is empty or returns null adds no chip.
    for (const BridgedChipMaker& make : description.bridgedChips) {
        if (std::unique_ptr<BridgedChip> chip = make ? make(context) : nullptr) m_chips.push_back(std::move(chip));
    }
}

BridgedChip& VirtualHub::AttachChip(std::unique_ptr<BridgedChip> chip) {
    // Chips attached here come after the description's chips, so earlier chips get the first
    // chance to claim a request in BridgedChipRequest.
    m_chips.push_back(std::move(chip));
    return *m_chips.back();
}

VirtualHub::~VirtualHub() = default;

HubAuthResponder& VirtualHub::AuthResponder() {
    if (!m_auth) m_auth = std::make_unique<HubAuthResponder>();
    return *m_auth;
}

void VirtualHub::SetBridgeReply(const std::array<uint8_t, 10>& reply) {
    m_slaveHub = true;
    m_bridgeReply = reply;
}

void VirtualHub::Reboot() {
    m_isp = false;
    m_toSlave = false;
    // A requested switch to mask ROM takes effect once, at this reboot, and is then cleared. A hub
    // described as booting mask ROM always comes back in it.
    m_maskRom = m_maskRomAtReboot || m_bootsMaskRom;
    m_maskRomAtReboot = false;
}

uint8_t VirtualHub::Register(uint16_t reg) const {
    auto it = m_registers.find(reg);
    // Registers never written read as the configured reset value.
    return it == m_registers.end() ? m_settings.hubRegisterResetValue : it->second;
}

VirtualHub::I2cRegisters* VirtualHub::I2cDevice(uint8_t slave) {
    auto it = m_i2cDevices.find(slave);
    return it == m_i2cDevices.end() ? nullptr : &it->second;
}

void VirtualHub::PowerCycle() {
    Reboot();
    if (m_flash) m_flash->PowerCycle();
    if (m_slaveFlash) m_slaveFlash->PowerCycle();
    if (m_pd) m_pd->PowerCycle();
    for (const auto& chip : m_chips) chip->PowerCycle();
}

VirtualHub::Code VirtualHub::Classify(uint8_t request) const {
    // With Classic only 0x8n codes count, with Alternate only 0xAn, and with any other setting
    // both do. Example: 0xA2 is Read unless the setting is Classic. The low nibble 1, 2 or 3 picks
    // mode, read or write, and any other nibble is Other.
    const bool classic = m_settings.requestCodes != HubRequestCodes::Alternate;
    const bool alternate = m_settings.requestCodes != HubRequestCodes::Classic;
    const uint8_t base = request & 0xF0;
    if (!((classic && base == 0x80) || (alternate && base == 0xA0))) return Code::Other;
    switch (request & 0x0F) {
        case 1: return Code::Mode;
        case 2: return Code::Read;
        case 3: return Code::Write;
        default: return Code::Other;
    }
}

HubAnswer VirtualHub::Refuse(ViolationKind kind, const UsbSetup& setup, const char* why) {
    // The violation is filed at DataAddress(setup) even for requests that carry no flash address.
    m_violations.Record(kind, DataAddress(setup), std::string(why) + ": " + Describe(setup));
    return HubAnswer::Stalled;
}

HubAnswer VirtualHub::Control(const UsbSetup& setup, uint8_t* data) {
    // The silence check runs before everything else, so a suspended hub stalls every request
    // without logging a violation.
    if (Silent()) return HubAnswer::Stalled;  // asleep: the host gets no answer
    // Without a flash, every request is refused, including register, I2C and status requests.
    if (!m_flash) return Refuse(ViolationKind::UnknownRequest, setup, "hub without ISP firmware");
    if (m_auth) {
        if (std::optional<HubAnswer> answer = m_auth->Request(setup, data)) return *answer;
    }
    // Fixed request codes are matched before Classify, so they never go through the
    // mode/read/write decoding.
    if (setup.request == kIoControl) return IoRequest(setup, data);
    if (setup.request == kReadRegister || setup.request == kWriteRegister) return RegisterRequest(setup, data);
    if (setup.request == kI2cMaster) return I2cRequest(setup, data);
    if (setup.request == kPdBridge) return PdBridgeRequest(setup, data);
    if (std::optional<HubAnswer> answer = BridgedChipRequest(setup, data)) return *answer;
    if (setup.request == HubStatusRequests::kRequest) {
        const bool in = setup.requestType == kVendorIn;
        if ((in || setup.requestType == kVendorOut) && m_status.Request(in, setup.value, setup.index, setup.length, data))
            return HubAnswer::Done;
        return Refuse(ViolationKind::UnknownRequest, setup, "status request not modelled");
    }
    const Code code = Classify(setup.request);
    // A read must be vendor-in, and a mode or write request must be vendor-out; a mismatch is
    // refused as unknown.
    const uint8_t direction = code == Code::Read ? kVendorIn : kVendorOut;
    if (code == Code::Other || setup.requestType != direction) {
        return Refuse(ViolationKind::UnknownRequest, setup, "unknown request");
    }
    // Mode requests, the bridge check and the EEPROM query work outside ISP mode. Every other read
    // or write needs ISP mode and access to the shared flash.
    if (code == Code::Mode) return ModeRequest(setup);
    if (code == Code::Read && setup.value == kBridgeCheck) return BridgeCheck(setup, data);
    if (code == Code::Read && setup.value == kEepromQuery) return EepromQuery(setup, data);
    if (!m_isp) return Refuse(ViolationKind::RequestOutsideIspMode, setup, "flash request outside ISP mode");
    if (SharedFlashRefuses(code == Code::Read)) {
        return Refuse(ViolationKind::SharedFlashNotHeld, setup, "flash request while the PD controller holds the flash");
    }
    return code == Code::Read ? ReadRequest(setup, data) : WriteRequest(setup, data);
}

HubAnswer VirtualHub::ModeRequest(const UsbSetup& setup) {
    // Mode requests carry no data stage. Leaving ISP mode also stops targeting the slave flash, so
    // a later bridge check is needed to reach it again.
    if (setup.length != 0) return Refuse(ViolationKind::UnknownRequest, setup, "mode request with data");
    switch (Function(setup)) {
        case kLeaveIsp:
            m_isp = false;
            m_toSlave = false;
            return HubAnswer::Done;
        case kEnterIsp:
            m_isp = true;
            // An opcode in wValue's high byte is sent to the flash as a command when entering ISP
            // mode, and zero sends nothing.
            if (Opcode(setup) != 0) Target().Command(Opcode(setup));
            return HubAnswer::Done;
        case kSwitchToMaskRom:
            m_maskRomAtReboot =
                m_settings.maskRomSwitch == MaskRomSwitch::ModeRequestAlone || Register(kMaskRomSwitchRegister) == 1;
            return HubAnswer::Reattach;
        case kReattach:
            return HubAnswer::Reattach;
        default:
            return Refuse(ViolationKind::UnknownRequest, setup, "mode request not modelled");
    }
}

HubAnswer VirtualHub::ReadRequest(const UsbSetup& setup, uint8_t* data) {
    SpiFrame frame;
    frame.in = data;
    // The reply length is wLength, read straight into the caller's buffer.
    frame.inSize = setup.length;
    switch (Function(setup)) {
        case kFnOpcodeReply:
            frame.opcode = Opcode(setup);
            break;
        case kFnEraseOrAddressed:  // the opcode, three dummy address bytes, then the reply
            frame.opcode = Opcode(setup);
            frame.hasAddress = true;
            break;
        case kFnData:
            frame.opcode = spi::kRead;
            frame.hasAddress = true;
            frame.address = DataAddress(setup);
            break;
        default:
            return Refuse(ViolationKind::UnknownRequest, setup, "read request not modelled");
    }
    // Function 1 sends the opcode with address bytes but leaves the address at the frame's
    // default.
    Target().Transfer(frame);
    return HubAnswer::Done;
}

HubAnswer VirtualHub::WriteRequest(const UsbSetup& setup, uint8_t* data) {
    const uint8_t fn = Function(setup);
    // Function 0 with any length is a data write. Other functions carrying data go to
    // ProgramFunctionRequest unless they are functions 1, 2 or 6, which take no data.
    if (fn == kFnData) return DataWrite(DataAddress(setup), data, setup.length);
    const bool ownFunction = fn == kFnEraseOrAddressed || fn == kFnOpcodeReply || fn == kFnBareOpcode;
    if (setup.length != 0) {
        if (ownFunction) return Refuse(ViolationKind::UnknownRequest, setup, "write request with data not modelled");
        return ProgramFunctionRequest(setup, data);
    }
    // A write with no data: function 1 erases, functions 2 and 6 send an opcode, and anything else
    // is refused.
    if (fn == kFnEraseOrAddressed) return EraseRequest(setup);
    if (ownFunction) return OpcodeRequest(setup);
    return Refuse(ViolationKind::UnknownRequest, setup, "write request not modelled");
}

HubAnswer VirtualHub::DataWrite(uint32_t address, const uint8_t* data, size_t length) {
    const uint32_t page = Target().Part().pageSize;
    // Without splitting, the whole write goes in one page-program frame, whatever page boundaries
    // it crosses.
    if (!m_settings.hubSplitsDataWritesByPage || page == 0) {
        HubWriteEnable();
        Target().Transfer({spi::kPageProgram, true, address, data, length});
        return HubAnswer::Done;
    }
    for (size_t done = 0; done < length;) {
        const uint32_t at = address + static_cast<uint32_t>(done);
        // Each chunk ends at a page boundary. Example with 256-byte pages, address 0x1F0 and 48
        // bytes: 16 bytes at 0x1F0, then 32 at 0x200.
        const size_t n = std::min<size_t>(length - done, page - at % page);
        // Between its pages the hub polls the flash's status itself.
        while (done != 0 && Target().Busy()) PassDeviceTime(1);
        HubWriteEnable();
        Target().Transfer({spi::kPageProgram, true, at, data + done, n});
        done += n;
    }
    return HubAnswer::Done;
}

HubAnswer VirtualHub::OpcodeRequest(const UsbSetup& setup) {
    // Function 2 writes wValue's high byte as the status register value after a write enable. A
    // bare opcode (function 6) is sent as a command unless it is the write-status opcode and the
    // setting makes that clear the status.
    if (Function(setup) == kFnOpcodeReply) {
        HubWriteEnable();
        Target().WriteStatus(Opcode(setup));
    } else if (Opcode(setup) == spi::kWriteStatus && m_settings.bareStatusWriteClearsStatus) {
        Target().WriteStatus(0);
    } else {
        Target().Command(Opcode(setup));
    }
    return HubAnswer::Done;
}

HubAnswer VirtualHub::ProgramFunctionRequest(const UsbSetup& setup, const uint8_t* data) {
    const uint8_t opcode = Opcode(setup);
    // Only 16 bits of address are available here, so this form reaches only the first 64 KiB.
    const uint32_t address = setup.index;  // the high byte of wValue is the opcode
    HubWriteEnable();
    // A part whose AAI opcode is 0 never takes the word-by-word path.
    if (opcode == 0 || opcode != Target().Part().aaiOpcode) {
        Target().Transfer({opcode, true, address, data, setup.length});
        return HubAnswer::Done;
    }
    for (size_t i = 0; i < setup.length; i += 2) {
        // Only the first word carries the address. An odd tail is padded with 0xFF; example: 5
        // bytes go as words at offsets 0, 2 and 4, the last being {data[4], 0xFF}.
        const uint8_t word[2] = {data[i], i + 1 < setup.length ? data[i + 1] : uint8_t{0xFF}};
        Target().Transfer({opcode, i == 0, address, word, 2});
    }
    // The AAI sequence ends with an explicit write disable.
    Target().Command(spi::kWriteDisable);
    return HubAnswer::Done;
}

HubAnswer VirtualHub::EraseRequest(const UsbSetup& setup) {
    if (setup.length != 0) return Refuse(ViolationKind::UnknownRequest, setup, "erase request with data");
    SpiFrame frame;
    frame.opcode = Opcode(setup);
    const uint16_t form = setup.index & 0xFF00;
    const uint32_t unit = setup.index & 0xFF;
    if (form == kAddressCodeFlag) {
        frame.hasAddress = true;
        // Address-code form: wIndex 0x0125 gives (5 << 16) | (2 << 12) = 0x52000.
        frame.address = (static_cast<uint32_t>(setup.index & 0xF) << 16) |
                        (static_cast<uint32_t>((setup.index >> 4) & 0xF) << 12);
    } else if ((form == kUnit64KForm || form == kUnit32KForm) && m_settings.unitNumberEraseForms) {
        frame.hasAddress = true;
        // Unit forms: wIndex 0x0203 gives 3 × 64 KiB = 0x30000, and 0x0303 gives 3 × 32 KiB =
        // 0x18000. When the setting is off, these forms are refused as unmodelled.
        frame.address = unit * (form == kUnit64KForm ? 0x10000u : 0x8000u);
    } else if (setup.index != 0) {
        return Refuse(ViolationKind::UnknownRequest, setup, "erase address form not modelled");
    }
    HubWriteEnable();
    Target().Transfer(frame);
    return HubAnswer::Done;
}

HubAnswer VirtualHub::BridgeCheck(const UsbSetup& setup, uint8_t* data) {
    if (setup.length != kBridgeReplySize) return Refuse(ViolationKind::UnknownRequest, setup, "bridge check length");
    // Without a slave hub, the check either stalls or returns ten idle-bus bytes, depending on the
    // settings.
    if (!m_slaveHub && m_settings.absentSlaveHubStalls) return HubAnswer::Stalled;
    // Retargeting to the slave flash happens before the reply and lasts until ISP mode ends or the
    // hub reboots.
    if (m_slaveFlash && m_settings.slaveHubFlashAfterBridgeCheck) m_toSlave = true;
    for (size_t i = 0; i < kBridgeReplySize; ++i) {
        data[i] = m_slaveHub ? m_bridgeReply[i] : m_settings.idleBusByte;
    }
    return HubAnswer::Done;
}

HubAnswer VirtualHub::RegisterRequest(const UsbSetup& setup, uint8_t* data) {
    const bool read = setup.request == kReadRegister;
    const bool knownValue = setup.value == kRegisterValue || setup.value == kOtherRegisterValue;
    // Only wValue 0x0004 or 0x0001 is accepted, with the direction matching the code and 1 to 64
    // bytes. Both values reach the same register store.
    if (setup.requestType != (read ? kVendorIn : kVendorOut) || !knownValue || setup.length == 0 ||
        setup.length > kMaxRegisterBytes) {
        return Refuse(ViolationKind::UnknownRequest, setup, "register request not modelled");
    }
    for (uint16_t i = 0; i < setup.length; ++i) {
        // Register numbers wrap at 16 bits when wIndex plus the offset overflows.
        const uint16_t reg = static_cast<uint16_t>(setup.index + i);
        if (read)
            data[i] = Register(reg);
        else
            m_registers[reg] = data[i];
    }
    return HubAnswer::Done;
}

HubAnswer VirtualHub::I2cRequest(const UsbSetup& setup, uint8_t* data) {
    if (setup.requestType != kVendorIn && setup.requestType != kVendorOut) {
        return Refuse(ViolationKind::UnknownRequest, setup, "I2C request not modelled");
    }
    I2cRegisters* device = I2cDevice(Opcode(setup));
    // A missing device stalls without a violation, unlike the malformed-request case above.
    if (device == nullptr) return HubAnswer::Stalled;  // nobody acknowledges the slave address
    const uint8_t first = Function(setup);
    for (size_t i = 0; i < setup.length; ++i) {
        // The slave is in wValue's high byte and the first register in its low byte. The index
        // wraps at 256: first 0xFE and length 4 touch FE, FF, 00, 01.
        uint8_t& cell = (*device)[(first + i) & 0xFF];
        if (setup.requestType == kVendorIn) {
            data[i] = cell;
        } else {
            cell = data[i];
        }
    }
    return HubAnswer::Done;
}

HubAnswer VirtualHub::IoRequest(const UsbSetup& setup, uint8_t* data) {
    if (setup.requestType == kVendorOut && setup.length == 0) {
        // A vendor-out request with no data stores its wValue for IoControl().
        m_ioControl = setup.value;
        return HubAnswer::Done;
    }
    if (setup.requestType == kVendorIn && setup.length == 1 && setup.value == 0) {
        // Only a one-byte IN read with wValue 0 is answered, always with the configured byte.
        data[0] = m_settings.firmwareUpdateIoByte;
        return HubAnswer::Done;
    }
    return Refuse(ViolationKind::UnknownRequest, setup, "I/O request not modelled");
}

HubAnswer VirtualHub::PdBridgeRequest(const UsbSetup& setup, uint8_t* data) {
    const bool in = setup.requestType == kVendorIn;
    if (!m_pd || (!in && setup.requestType != kVendorOut)) {
        return Refuse(ViolationKind::UnknownRequest, setup, "no Power Delivery controller behind the bridge");
    }
    if (m_maskRom && !m_settings.maskRomForwardsPdBridge) {
        return Refuse(ViolationKind::UnknownRequest, setup, "the mask-ROM code has no Power Delivery bridge");
    }
    // A request the controller declines stalls without a violation.
    return m_pd->Request(in, setup.value, setup.index, setup.length, data) ? HubAnswer::Done : HubAnswer::Stalled;
}

std::optional<HubAnswer> VirtualHub::BridgedChipRequest(const UsbSetup& setup, uint8_t* data) {
    // The mask-ROM code knows only the ISP requests: what it does not know, it refuses below.
    if (m_maskRom && !m_settings.maskRomForwardsI2cBridge) return std::nullopt;
    for (const auto& chip : m_chips) {
        const ChipAnswer answer = chip->Request(setup, data);
        // The first chip that does not answer NotMine decides the result; any answer other than
        // Done stalls.
        if (answer != ChipAnswer::NotMine) return answer == ChipAnswer::Done ? HubAnswer::Done : HubAnswer::Stalled;
    }
    // A request of the bridge that no chip acknowledges: a NAK on the I2C bus, no fault of the host.
    if (IsBridgeRequest(setup.request)) return HubAnswer::Stalled;
    return std::nullopt;
}

HubAnswer VirtualHub::EepromQuery(const UsbSetup& setup, uint8_t* data) {
    if (setup.length != 1 || setup.index != 0) return Refuse(ViolationKind::UnknownRequest, setup, "EEPROM query form");
    // Answers 1 exactly when the description gave the hub an EEPROM image.
    data[0] = m_eepromImage ? 1 : 0;
    return HubAnswer::Done;
}

bool VirtualHub::SharedFlashRefuses(bool read) const {
    // Refuses only when the PD controller shares the hub's flash and currently holds it. Writes
    // are then always refused, while reads are refused unless the setting allows them.
    if (!m_pd || !m_pd->SharesHubFlash() || m_pd->HubHoldsSharedFlash()) return false;
    return !read || !m_settings.sharedFlashReadsWhilePdHolds;
}

void VirtualHub::HubWriteEnable() {
    // The write enable is sent only when the setting says the hub issues one itself; otherwise the
    // host's own commands must set it.
    if (m_settings.hubWriteEnablesBeforeWrites) Target().Command(spi::kWriteEnable);
}

}  // namespace sim
