/*
 * Models a hub's vendor control requests for in-system programming of its SPI flash. Control
 * checks that the hub has a flash and handles the I/O request code apart. It then sorts the
 * request code into mode, read or write, according to the code set in the settings. Reads and
 * writes are accepted only after a mode request has entered ISP mode. Each accepted request
 * becomes an SpiFrame or a command on the SpiFlash. Each refused one is written to the violation
 * log with the decoded setup and answered with a stall.
 */
#include "sim/VirtualHub.h"

#include <cstdio>
#include <string>

namespace sim {
namespace {

// These are the standard USB vendor request types: host-to-device for 0x40 and device-to-host for
// 0xC0.
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorIn = 0xC0;
constexpr uint8_t kIoControl = 0x90;

// Mode request functions (wValue low byte).
constexpr uint8_t kLeaveIsp = 0;
constexpr uint8_t kEnterIsp = 1;
constexpr uint8_t kReattach = 3;
// Read and write request functions (wValue low byte).
constexpr uint8_t kFnData = 0;
constexpr uint8_t kFnEraseOrAddressed = 1;
constexpr uint8_t kFnOpcodeReply = 2;  // read code: reply to an opcode; write code: status write
constexpr uint8_t kFnBareOpcode = 6;
constexpr uint16_t kBridgeCheck = 0x0008;
constexpr uint16_t kAddressCodeFlag = 0x100;

// The low byte of wValue selects the function and the high byte carries an SPI opcode or value.
uint8_t Function(const UsbSetup& s) { return static_cast<uint8_t>(s.value & 0xFF); }
uint8_t Opcode(const UsbSetup& s) { return static_cast<uint8_t>(s.value >> 8); }

// wValue bits 12-15 are address bits 16-19; wIndex is address bits 0-15.
uint32_t DataAddress(const UsbSetup& s) {
    // For example, wValue 0x3000 with wIndex 0x1234 gives 3 << 16 | 0x1234 = 0x31234. Bits 8-11 of
    // wValue are not used.
    return (static_cast<uint32_t>(s.value >> 12) << 16) | s.index;
}

std::string Describe(const UsbSetup& s) {
    char text[80];
    std::snprintf(text, sizeof text, "%02X %02X wValue %04X wIndex %04X wLength %u", s.requestType, s.request,
                  s.value, s.index, s.length);
    return text;
}

}  // namespace

VirtualHub::VirtualHub(const HubDescription& description, const DockModelSettings& settings,
                       ViolationLog& violations)
    : m_settings(settings), m_violations(violations) {
    // Without a flash description, the hub has no SpiFlash, and Control refuses every request.
    if (description.flash) {
        m_flash = std::make_unique<SpiFlash>(*description.flash, settings, violations);
        m_flash->SetStatusBits(description.flashStatus);
    }
}

void VirtualHub::PowerCycle() {
    Reboot();
    if (m_flash) m_flash->PowerCycle();
}

VirtualHub::Code VirtualHub::Classify(uint8_t request) const {
    // Each code set is enabled unless the setting names only the other one. Under Classic, 0xA2 is
    // Other; under Alternate it is Read.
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
    // The logged address is decoded as for a data request, whatever the request was.
    m_violations.Record(kind, DataAddress(setup), std::string(why) + ": " + Describe(setup));
    return HubAnswer::Stalled;
}

HubAnswer VirtualHub::Control(const UsbSetup& setup, uint8_t* data) {
    if (!m_flash) return Refuse(ViolationKind::UnknownRequest, setup, "hub without ISP firmware");
    // The I/O request is served in and out of ISP mode.
    if (setup.request == kIoControl) return IoRequest(setup, data);
    const Code code = Classify(setup.request);
    // A read must arrive as vendor-IN; mode and write requests must arrive as vendor-OUT. Any
    // other request type is refused.
    const uint8_t direction = code == Code::Read ? kVendorIn : kVendorOut;
    if (code == Code::Other || setup.requestType != direction) {
        return Refuse(ViolationKind::UnknownRequest, setup, "unknown request");
    }
    if (code == Code::Mode) return ModeRequest(setup);
    // Mode requests need no ISP mode, since they are how it is entered.
    if (!m_isp) return Refuse(ViolationKind::RequestOutsideIspMode, setup, "flash request outside ISP mode");
    return code == Code::Read ? ReadRequest(setup, data) : WriteRequest(setup, data);
}

HubAnswer VirtualHub::ModeRequest(const UsbSetup& setup) {
    if (setup.length != 0) return Refuse(ViolationKind::UnknownRequest, setup, "mode request with data");
    switch (Function(setup)) {
        case kLeaveIsp:
            m_isp = false;
            return HubAnswer::Done;
        case kEnterIsp:
            m_isp = true;
            // An opcode in the high byte is sent to the flash as a bare command; 0 means none.
            if (Opcode(setup) != 0) m_flash->Command(Opcode(setup));
            return HubAnswer::Done;
        case kReattach:
            // ISP mode is left as it is; the caller acts on the Reattach answer.
            return HubAnswer::Reattach;
        default:
            return Refuse(ViolationKind::UnknownRequest, setup, "mode request not modelled");
    }
}

HubAnswer VirtualHub::ReadRequest(const UsbSetup& setup, uint8_t* data) {
    if (setup.value == kBridgeCheck) return Refuse(ViolationKind::UnknownRequest, setup, "read request not modelled");
    SpiFrame frame;
    frame.in = data;
    // The reply fills wLength bytes of data.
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
    m_flash->Transfer(frame);
    return HubAnswer::Done;
}

HubAnswer VirtualHub::WriteRequest(const UsbSetup& setup, uint8_t* data) {
    const uint8_t fn = Function(setup);
    if (fn == kFnEraseOrAddressed) return EraseRequest(setup);
    if (fn == kFnData) {
        // The hub sends write enable itself only when the settings say so; otherwise the flash
        // gets only the program command.
        HubWriteEnable();
        m_flash->Transfer({spi::kPageProgram, true, DataAddress(setup), data, setup.length});
        return HubAnswer::Done;
    }
    // The remaining write functions have no data stage.
    if (setup.length != 0) return Refuse(ViolationKind::UnknownRequest, setup, "write request not modelled");
    if (fn == kFnOpcodeReply) {
        HubWriteEnable();
        // For this function the high byte is the status value to write, not an opcode.
        m_flash->WriteStatus(Opcode(setup));
    } else if (fn == kFnBareOpcode) {
        // With this setting, a bare write-status opcode clears the status to 0 instead of being
        // passed on as a command.
        if (Opcode(setup) == spi::kWriteStatus && m_settings.bareStatusWriteClearsStatus) {
            m_flash->WriteStatus(0);
        } else {
            m_flash->Command(Opcode(setup));
        }
    } else {
        return Refuse(ViolationKind::UnknownRequest, setup, "write request not modelled");
    }
    return HubAnswer::Done;
}

HubAnswer VirtualHub::EraseRequest(const UsbSetup& setup) {
    if (setup.length != 0) return Refuse(ViolationKind::UnknownRequest, setup, "erase request with data");
    SpiFrame frame;
    frame.opcode = Opcode(setup);
    // The address form has bit 8 set and nothing above bit 8. The low nibble gives address bits
    // 16-19, and the next nibble gives bits 12-15. For example, wIndex 0x132 gives 0x20000 |
    // 0x3000 = 0x23000. A wIndex of 0 erases with no address.
    if ((setup.index & ~0x1FF) == 0 && (setup.index & kAddressCodeFlag) != 0) {
        frame.hasAddress = true;
        frame.address = (static_cast<uint32_t>(setup.index & 0xF) << 16) |
                        (static_cast<uint32_t>((setup.index >> 4) & 0xF) << 12);
    } else if (setup.index != 0) {
        return Refuse(ViolationKind::UnknownRequest, setup, "erase address form not modelled");
    }
    HubWriteEnable();
    m_flash->Transfer(frame);
    return HubAnswer::Done;
}

HubAnswer VirtualHub::IoRequest(const UsbSetup& setup, uint8_t* data) {
    // A vendor-OUT request with no data is accepted and has no effect.
    if (setup.requestType == kVendorOut && setup.length == 0) return HubAnswer::Done;
    // A one-byte vendor-IN read at wValue 0 returns the byte set in the settings.
    if (setup.requestType == kVendorIn && setup.length == 1 && setup.value == 0) {
        data[0] = m_settings.firmwareUpdateIoByte;
        return HubAnswer::Done;
    }
    return Refuse(ViolationKind::UnknownRequest, setup, "I/O request not modelled");
}

void VirtualHub::HubWriteEnable() {
    if (m_settings.hubWriteEnablesBeforeWrites) m_flash->Command(spi::kWriteEnable);
}

}  // namespace sim
