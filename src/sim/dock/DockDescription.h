#pragma once
// What a test says about the dock it wants: its hubs, each with a USB 2 and/or USB 3 side (one
// record each in the filter driver's device list), and each hub's SPI flash part.
//
//   sim::DockDescription dock;
//   dock.hubs.push_back(sim::HubDescription::Twin(0x31, 0x21, part));
#include <cstddef>
#include <cstdint>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/dock/BridgedChip.h"
#include "sim/dock/SpiFlashPart.h"

namespace sim {

enum class UsbSide { Usb2, Usb3 };

// One side of a hub as the driver lists it.
struct HubSide {
    uint32_t handle = 0;
    uint16_t kvDevType = 1;
    uint16_t vid = 0xF1A8;
    uint16_t pid = 0;
    // The version of the firmware the hub runs. A hub that boots from its flash (see
    // DockModelSettings::hubBootSource) reports the version of the image it boots instead, on both
    // sides: its description places that image in `HubDescription::flashImages`.
    uint16_t bcdDevice = 0x0620;
    uint16_t bcdUsb = 0;
    uint8_t reserved = 0;
    // Empty texts are filled by DockDescription::Resolved (see there).
    std::string containerId;
    std::string instanceId;
    std::string completeInstanceId;

    static HubSide Usb3(uint32_t handle);  // PID 0x0625, bcdUSB 0x0310
    static HubSide Usb2(uint32_t handle);  // PID 0x0610, bcdUSB 0x0210
};

// The facts a hub's vendor string descriptors tell (0x80 to 0x86); sim::HubStringModel lays them
// out. Texts longer than their field are cut, shorter ones padded with '0'.
struct HubStringFacts {
    // String 0x80. Empty: the hub answers none of the vendor strings (a foreign hub).
    std::string identity = "KV 3.1 Hub";
    // False: the hub answers no static string (0x81, 0x84).
    bool hasStaticString = true;
    char staticVersion = '3';
    std::string chipCode = "5869";       // static 1-4
    std::string codeSuffix = "001";      // static 5-7
    std::string model = "6469";          // static 8-11 (6431, 6443, 6469, 6807, 6445)
    std::string revision = "01";         // static 12-13
    std::string runningHubId = "5869001";  // static 14-20
    std::string staticTail;              // static 21 on, as given
    std::string firmwareDigits = "01000000";  // dynamic 1-8
    char bonding = '8';                  // dynamic 9 (every model but 6807)
    // Component versions the dynamic string carries: model 6807 as hex digits at 9 (PD), 10 (SD),
    // 11 (SIM); model 6445 the PD and Dev versions as raw bytes (present flags at 11 and 14).
    std::optional<uint16_t> pdVersion;
    std::optional<uint16_t> devVersion;
    std::optional<uint8_t> sdVersion;
    std::optional<uint8_t> simVersion;
    std::string firmware = "KV FW 1.00";  // string 0x83
    // The further chips the vendor string (0x86) names: `kvPd` the hub maker's Power Delivery
    // controller behind the hub (character 12), `tiPd` TI's (6), the scalers (3 MStar, 4 Realtek)
    // and the microcontroller (14).
    bool kvPd = false;
    bool tiPd = false;
    bool mstarScaler = false;
    bool realtekScaler = false;
    bool mcu = false;
    // Vendor-string character 10: the layout of the hub's flash banks ('0' the plain one).
    char bankLayout = '0';
    // Vendor-string character 2: the tool reads the hub's firmware-update I/O (0xC0 0x90) when it
    // identifies the hub's part number, and switches it on when it reads 1.
    bool firmwareUpdateIo = false;
    std::string vendorTail;  // vendor 15 on, as given
};

// A device on a downstream port of a hub side that is not a hub of the dock: a card-reader
// function, the Billboard/Power Delivery function, or anything else a test plugs in.
struct PortDevice {
    uint8_t port = 1;
    UsbSide side = UsbSide::Usb2;  // the hub side whose port it hangs on
    uint16_t vid = 0xF1A8;
    uint16_t pid = 0;
    uint16_t bcdDevice = 0x0100;
    uint16_t bcdUsb = 0x0200;
    uint8_t deviceClass = 0;
    // The class of its one interface (configuration descriptor).
    uint8_t interfaceClass = 0;
    uint8_t interfaceSubClass = 0;
    uint8_t interfaceProtocol = 0;
    uint8_t manufacturerIndex = 0;
    uint8_t productIndex = 0;
    uint8_t serialIndex = 0;
    // String index -> text; 0x88 names a card-reader function.
    std::map<uint8_t, std::string> strings;
    // Answers a BOS descriptor (with a container ID capability when containerId is set).
    bool bos = false;
    std::string containerId;
    // Empty: "USB\VID_vvvv&PID_pppp\7&1A2B3Chh&s&p" (hub, side 3 or 2, port).
    std::string instanceId;
    // Bound to the WinUSB function driver: it also exposes the maker's WinUSB interface class and
    // answers WinUSB requests as a view of controller `pdController` behind its hub.
    bool winUsb = false;
    int pdController = 0;
    // The service that drives it, as device setup names it; empty: "WinUSB" when bound to WinUSB,
    // otherwise no driver (no service property).
    std::string service;

    // A card-reader function of a 6807 hub: string 0x88 "KVI5906-" + `function` ("SD", "SC").
    static PortDevice CardReader(uint8_t port, const std::string& function, uint16_t bcdDevice);
    // The Billboard/Power Delivery function (class 0x11, PID 0x0F01) with a container ID, bound to
    // WinUSB.
    static PortDevice Billboard(uint8_t port, const std::string& containerId, uint16_t bcdDevice);
};

// The hub maker's Power Delivery controllers behind a hub's bridge request (0xA9), one per PD port.
struct PdControllerDescription {
    struct Controller {
        // What its two 64 KB banks hold from offset 0 on (the rest erased); nothing: erased.
        std::vector<uint8_t> bank0;
        std::vector<uint8_t> bank1;
        // It takes the sink role when asked (sub-command 0x01).
        bool acceptsSink = true;
        // Its firmware supports the two-bank recovery update (running-block codes 2 and 3, else 1).
        bool twoBankRecovery = true;
        // What its Billboard function reports over WinUSB: the six converter readings and the
        // power data objects (the first one selected).
        std::array<uint8_t, 6> adc = {0x20, 0x00, 0x00, 0x00, 0x05, 0x00};
        std::vector<uint32_t> pdos = {0x0801912C, 0x0002D12C};
    };
    // Byte 1 of the update-method reply (sub-command 0x0A): 0 Billboard, 1 shared memory, 2 I2C.
    uint8_t updateMethod = 2;
    std::vector<Controller> controllers = {Controller{}};
    // Update method 1: where in the hub's flash the controllers' firmware lies.
    uint32_t sharedFlashAddress = 0x10000;
};

// Bytes placed in a hub's flash before the dock powers on.
struct FlashImage {
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
};

// A HID interface of a hub that carries the hub's vendor requests as feature reports
// (sim::DockHidView). The defaults are those of the interface the tool looks for.
struct HidInterfaceDescription {
    // What its path names after the product ID: "mi_00", "mi_01" or any other text.
    std::string interfaceTag = "mi_00";
    uint16_t vendorId = 0xF1A8;
    uint16_t productId = 0x0102;
    uint16_t versionNumber = 0x0100;
    uint16_t usagePage = 0x14;
    uint16_t usage = 0x01;
    uint16_t featureReportLength = 65;
};

struct HubDescription {
    std::optional<HubSide> usb2;
    std::optional<HubSide> usb3;
    // No part: the hub knows no vendor request (a hub without ISP firmware).
    std::optional<SpiFlashPart> flash;
    // The flash's non-volatile status bits at power-on (block protection).
    uint8_t flashStatus = 0;
    // A slave hub answers behind this hub's I2C bridge (the bridge check, read code wValue 0x0008).
    bool slaveHub = false;
    // The slave hub's own SPI flash (a slave hub is then present); none: the slave hub has no
    // flash the bridge reaches.
    std::optional<SpiFlashPart> slaveHubFlash;

    // What the flash holds at power-on (the rest erased); later images overwrite earlier ones. The
    // hub boots the valid firmware image among them (sim::HubBootModel); none: its mask-ROM code.
    std::vector<FlashImage> flashImages;
    // An EEPROM image answers the EEPROM-image query (read code, wValue 0x0004).
    bool eepromImage = false;
    // The hub maker's Power Delivery controllers behind the bridge request; none: 0xA9 stalls.
    std::optional<PdControllerDescription> pd;
    // Further chips behind the hub's I2C bridge, each made by its model's maker function.
    std::vector<BridgedChipMaker> bridgedChips;

    // The hub's vendor strings.
    HubStringFacts strings;
    // The hub's mask-ROM code: the bcdDevice both sides report while it runs (the default is one of
    // the 5869-family codes), and its vendor strings when they differ from the firmware's other than
    // by the 'M' (see DockModelSettings.h). `bootsMaskRom`: the hub runs it from power-on and after
    // every reboot, as a hub without valid firmware does.
    uint16_t maskRomBcdDevice = 0x0601;
    std::optional<HubStringFacts> maskRomStrings;
    bool bootsMaskRom = false;
    // The texts of the device descriptor's manufacturer (index 1) and product (index 2) strings;
    // empty: index 0.
    std::string manufacturer = "Korvane";
    std::string product = "KV Hub";
    // Where the hub hangs: on port `parentPort` of the dock hub `parent` (each side on the
    // parent's side of the same speed), or, without a parent, on the host's root hub (the USB 2
    // side on root port `rootPort`, 0 meaning the hub's number + 1; the USB 3 side on its
    // companion port).
    std::optional<size_t> parent;
    uint8_t parentPort = 1;
    uint8_t rootPort = 0;
    uint8_t portCount = 4;
    std::vector<PortDevice> portDevices;
    // The HID interface the hub offers; none: it offers no HID interface.
    std::optional<HidInterfaceDescription> hid;

    // A hub with both sides (sharing one container ID) and the given flash part.
    static HubDescription Twin(uint32_t usb3Handle, uint32_t usb2Handle, SpiFlashPart part);
    static HubDescription Usb3Only(uint32_t handle, SpiFlashPart part);
    static HubDescription Usb2Only(uint32_t handle, SpiFlashPart part);
};

struct ListEntry {
    size_t hub = 0;
    UsbSide side = UsbSide::Usb3;
    bool operator==(const ListEntry&) const = default;
};

// The host's root hub below which the dock hangs: USB 2 ports 1..usb2Ports, then the USB 3 ports,
// root port p (USB 2) and p + usb2Ports (USB 3) being companions.
struct RootHubDescription {
    uint8_t usb2Ports = 8;
    uint8_t usb3Ports = 8;
    std::string instanceId = "USB\\ROOT_HUB30\\4&1C2B3D4E&0&0";
    std::string controllerInstanceId = "PCI\\VEN_8086&DEV_A36D&SUBSYS_00000000&REV_10\\3&11583659&0&A0";
};

struct DockDescription {
    uint32_t listSerial = 1;
    RootHubDescription rootHub;
    std::vector<HubDescription> hubs;
    // The order of the driver's records. Empty: hub by hub, the USB 3 side before the USB 2 side.
    std::vector<ListEntry> listOrder;

    // A copy with every empty ID text filled: the container ID "{7D0C4A52-3E19-4B8F-9A61-0000000000hh}"
    // (hh the hub number, shared by both sides), the instance ID "6&2F1D05hh&0&s" (s 3 or 2 for
    // the side) and the complete instance ID "USB\VID_vvvv&PID_pppp\" + instance ID.
    DockDescription Resolved() const;
    // The record order in force: listOrder, or the default order, without entries for absent sides.
    std::vector<ListEntry> RecordOrder() const;
    const HubSide* Side(const ListEntry& entry) const;
};

}  // namespace sim
