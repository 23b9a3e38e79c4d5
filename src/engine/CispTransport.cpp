// The engine's filter-driver transport: opening "\\.\kvusbflt", reading the driver's device list
// into at most 8 hubs (pairing USB 2 and USB 3 sides) and sending requests to the current hub.
#include <algorithm>
#include <cstring>

#include "core/Log.h"
#include "engine/Cisp.h"
#include "engine/EngineErrors.h"
#include "engine/HidTransport.h"
#include "platform/Clock.h"
#include "platform/Host.h"

using namespace kvflt;
using namespace engine_error;

namespace {

// VID values that ApplyTypeFixes compares against; records with any other VID keep the type the
// driver reported.
constexpr uint16_t kVidMaker = 0xF1A8;
constexpr uint16_t kVidCypress = 0x04B4;
// bcdUSB thresholds: a record at or below 0x0200 counts as USB 2 for the special-release check,
// and one at or above 0x0300 counts as USB 3 for pairing.
constexpr uint16_t kBcdUsb2 = 0x0200;
constexpr uint16_t kBcdUsb3 = 0x0300;
// Pause before the second try of a request that is sent up to two times.
constexpr uint32_t kRetryPauseMs = 20;

// SelectPairedHubs uses this so that a USB 3 record searches for a companion even when its
// container ID is empty.
bool IsUsb3(const KV_USB_DEVICE& d) { return d.bcdUSB >= kBcdUsb3; }

// bcdDevice ranges of the maker's USB 2.0 hubs that report PID 0x0610.
bool IsSpecialUsb2Release(uint16_t bcd) {
    // Each pair is an inclusive low/high range. For example, 0x605A falls in the first range and
    // returns true, while 0x6070 and 0x608A fall in none and return false.
    static constexpr uint16_t kRanges[][2] = {{0x6050, 0x605F}, {0x6060, 0x606F}, {0x6080, 0x6089},
                                              {0x7730, 0x773F}, {0x3290, 0x329F}, {0x3190, 0x319F}};
    for (const auto& r : kRanges)
        if (bcd >= r[0] && bcd <= r[1]) return true;
    return false;
}

// The index is the record's position in the driver's list, not the hub number it may get after
// selection.
void LogRecord(int i, const KV_USB_DEVICE& d) {
    Log(kLogInfo, "#HUB %d\n", i);
    Log(kLogInfo, "    KVDevType %d\n", d.KVDevType);
    Log(kLogInfo, "    VID %04x\n", d.VID);
    Log(kLogInfo, "    PID %04x\n", d.PID);
    Log(kLogInfo, "    bcdDev %04x\n", d.bcdDevice);
    Log(kLogInfo, "    bcdUSB %04x\n", d.bcdUSB);
    Log(kLogInfo, "    handle %d\n\n", static_cast<int>(d.handle));
}

void LogIds(const HubEnumEntry& e) {
    Log(kLogInfo, "\tContainer ID = %s\n", e.containerId);
    Log(kLogInfo, "\tInstance ID = %s\n", e.instanceId);
}

}  // namespace

// ---- Opening and closing ----

void CISP::ChooseRequestCodes() {
    // The flag picks one of two sets of mode, read and write codes. SendCommand compares request
    // bytes with m_readCode and m_writeCode, so these must be set before any send; OpenDevice
    // calls this first.
    m_modeCode = m_aCodeFlag ? kModeCodeA : kModeCode;
    m_readCode = m_aCodeFlag ? kReadCodeA : kReadCode;
    m_writeCode = m_aCodeFlag ? kWriteCodeA : kWriteCode;
}

bool CISP::OpenDriverHandle() {
    m_hDriver = platform::Devices().Open(kDriverDeviceName);
    if (m_hDriver != platform::kInvalidDevice) return true;
    // The platform error code is only logged here; OpenDevice records the detect-hub failure.
    Log(kLogError, "CreateFile ERROR, %d\n", static_cast<int>(platform::Devices().LastError()));
    return false;
}

void CISP::CloseDriverHandle() {
    // The handle is reset even when it was not open, so repeated calls close it at most once.
    if (IsDriverOpen()) platform::Devices().Close(m_hDriver);
    m_hDriver = platform::kInvalidDevice;
}

// After this, HubCount returns 0 and IsMaskCode0600 returns false for every index until
// enumeration succeeds again.
void CISP::FreeBlocks() {
    m_pKvUsbDevEnum.reset();
    m_pKvUsbDevEnumAlternate.reset();
    m_maskCode0600.fill(0);
}

bool CISP::OpenDevice() {
    ChooseRequestCodes();
    // Any earlier handle, hub lists and HID transport are dropped, so each open starts enumeration
    // from nothing.
    CloseDevice();
    if (!OpenDriverHandle()) {
        Fail(k301DetectHubFailed);
        return false;
    }
    Log(kLogInfo, "Open driver handle.\n");
    // The handle stays open even when enumeration fails; the hub lists are then empty and
    // CheckDriverReady refuses sends.
    return GetDeviceInfo();
}

void CISP::CloseDevice() {
    FreeBlocks();
    m_hidTransport.reset();
    CloseDriverHandle();
    Log(kLogInfo, "Close driver handle & free memory.\n");
}

int CISP::HubCount() const {
    // This counts the selected hubs after pairing, not the driver's raw records.
    return m_pKvUsbDevEnum ? static_cast<int>(m_pKvUsbDevEnum->devices.size()) : 0;
}

bool CISP::IsMaskCode0600(int hub) const {
    // The index must lie inside the selected list and below kMaxHubs; any other value gives false
    // instead of reading the flag array.
    return hub >= 0 && hub < HubCount() && hub < kMaxHubs && m_maskCode0600[static_cast<size_t>(hub)] != 0;
}

bool CISP::AnyMaskCode0600() const {
    for (int i = 0; i < HubCount() && i < kMaxHubs; ++i)
        if (IsMaskCode0600(i)) return true;
    return false;
}

// ---- Enumeration ----

bool CISP::GetDeviceInfo() {
    // Earlier lists and flags are cleared before querying, so a failure at any later step leaves
    // no partial hub list behind.
    FreeBlocks();
    m_enumTable.fill(HubEnumEntry{});
    for (auto& id : m_hubInstanceIds) id.fill('\0');

    uint32_t count = 0;
    // Steps run in a fixed order: count, record list, type fixes, usable-type check, ID table, hub
    // selection, then the mask flags.
    if (!QueryDeviceCount(count)) return false;
    uint32_t serialNo = 0;
    std::vector<KV_USB_DEVICE> records;
    if (!QueryDeviceList(count, serialNo, records)) return false;

    std::vector<uint32_t> maskCodeHandles;
    ApplyTypeFixes(records, maskCodeHandles);
    for (size_t i = 0; i < records.size(); ++i) LogRecord(static_cast<int>(i), records[i]);
    // If every record still has KVDevType 0 after the fixes, the enumeration is reported as a
    // detect-hub failure.
    if (std::none_of(records.begin(), records.end(), [](const KV_USB_DEVICE& d) { return d.KVDevType != 0; })) {
        Fail(k301DetectHubFailed);
        return false;
    }

    int entries = 0;
    if (!BuildEnumTable(records, entries)) return false;

    auto primary = std::make_unique<KV_USB_DEVICE_ENUM>();
    auto alternate = std::make_unique<KV_USB_DEVICE_ENUM>();
    if (m_settings.uuuIsp)
        SelectPairedHubs(entries, *primary, *alternate);
    else
        SelectSingleSideHubs(entries, *primary, *alternate);
    // Both blocks share the serial number and the count. AddHub pushes to both together, so the
    // alternate list is always as long as the primary.
    primary->SerialNo = alternate->SerialNo = serialNo;
    primary->count = alternate->count = static_cast<uint32_t>(primary->devices.size());

    // Both selection routines stop at kMaxHubs, so i stays inside the flag array.
    for (size_t i = 0; i < primary->devices.size(); ++i) {
        auto flagged = [&](const KV_USB_DEVICE& d) {
            return std::find(maskCodeHandles.begin(), maskCodeHandles.end(), d.handle) != maskCodeHandles.end();
        };
        // A hub is flagged when either of its sides has a handle that ApplyTypeFixes collected.
        m_maskCode0600[i] = flagged(primary->devices[i]) || flagged(alternate->devices[i]) ? 1 : 0;
    }
    // The lists are installed only after every step has succeeded.
    m_pKvUsbDevEnum = std::move(primary);
    m_pKvUsbDevEnumAlternate = std::move(alternate);
    return true;
}

bool CISP::QueryDeviceCount(uint32_t& count) {
    // The reply must hold a 4-byte little-endian count at kDeviceNumCountOffset.
    uint8_t answer[kDeviceNumSize] = {};
    uint32_t returned = 0;
    if (!platform::Devices().IoControl(m_hDriver, KV_IOCTL_GET_DEVICE_NUM, nullptr, 0, answer, sizeof answer,
                                       returned)) {
        SetLastError("Send KV_IOCTL_GET_DEVICE_NUM ERROR!");
        Log(kLogError, "Send KV_IOCTL_GET_DEVICE_NUM ERROR!, %d\n", static_cast<int>(platform::Devices().LastError()));
        return false;
    }
    // A reply too short to reach the count, or one longer than the buffer, is treated as a failed
    // request.
    if (returned < kDeviceNumCountOffset + 4 || returned > sizeof answer) {
        SetLastError("Send KV_IOCTL_GET_DEVICE_NUM ERROR!");
        Log(kLogError, "KV_IOCTL_GET_DEVICE_NUM returned %u bytes!\n", returned);
        return false;
    }
    count = LoadLe32(answer + kDeviceNumCountOffset);
    // Zero devices is reported as a detect-hub failure, not as a request error.
    if (count == 0) {
        Fail(k301DetectHubFailed);
        return false;
    }
    // Capping the count here bounds the buffer that QueryDeviceList sizes from it.
    if (count > kMaxDriverRecords) {
        SetLastError("Re-allocate memory ERROR!");
        Log(kLogError, "Re-allocate memory ERROR!\n");
        return false;
    }
    return true;
}

bool CISP::QueryDeviceList(uint32_t count, uint32_t& serialNo, std::vector<KV_USB_DEVICE>& records) {
    // The block holds a header with the serial number at offset 0 and the record count at offset
    // 4, followed by the records.
    std::vector<uint8_t> block(EnumBlockSize(count));
    uint32_t returned = 0;
    if (!platform::Devices().IoControl(m_hDriver, KV_IOCTL_ENUM_DEVICES, nullptr, 0, block.data(),
                                       static_cast<uint32_t>(block.size()), returned)) {
        SetLastError("Send KV_IOCTL_ENUM_DEVICES ERROR!");
        Log(kLogError, "fail to Send KV_IOCTL_ENUM_DEVICES, %d\n", static_cast<int>(platform::Devices().LastError()));
        return false;
    }
    // A reply shorter than the header gives listed = 0. Because count is nonzero, that mismatches
    // and fails below.
    uint32_t listed = returned >= kEnumHeaderSize ? LoadLe32(block.data() + 4) : 0;
    // The reply must fill the block exactly and list the same number of records the count query
    // reported.
    if (returned < block.size() || returned > block.size() || listed != count) {
        SetLastError("Send KV_IOCTL_ENUM_DEVICES ERROR!");
        Log(kLogError, "KV_IOCTL_ENUM_DEVICES list is inconsistent: %u bytes, %u records, %u expected!\n", returned,
            listed, count);
        return false;
    }
    serialNo = LoadLe32(block.data());
    Log(kLogInfo, "#SerialNo %d\n", static_cast<int>(serialNo));
    Log(kLogInfo, "#DevNum %d\n", static_cast<int>(count));
    records.clear();
    // Record i starts where a block of i records would end, so EnumBlockSize(i) doubles as its
    // offset.
    for (uint32_t i = 0; i < count; ++i) records.push_back(ReadDeviceRecord(block.data() + EnumBlockSize(i)));
    return true;
}

// This rewrites KVDevType for certain VID/PID/bcd combinations and collects handles for the mask
// flag. Every record with kVidCypress gets a type; the maker's other records keep the driver's
// type.
void CISP::ApplyTypeFixes(std::vector<KV_USB_DEVICE>& records, std::vector<uint32_t>& maskCodeHandles) {
    for (size_t index = 0; index < records.size(); ++index) {
        KV_USB_DEVICE& d = records[index];
        const int i = static_cast<int>(index);
        if (d.VID == kVidMaker) {
            // For example, PID 0x0610 with bcdUSB 0x0200 and bcdDevice 0x6055 becomes an HS hub.
            if (d.PID == 0x0610 && d.bcdUSB <= kBcdUsb2 && IsSpecialUsb2Release(d.bcdDevice)) {
                d.KVDevType = kDevTypeHsHub;
                Log(kLogInfo, "#HUB %d is USB2.0 hub (special case).\n", i);
            }
            // This case only logs; unlike the PID 0x0610 case below, it does not collect the
            // handle.
            if (d.PID == 0x0625 && d.bcdDevice == 0x0600 && d.bcdUSB > kBcdUsb3)
                Log(kLogInfo, "#HUB %d is USB3.1 hub(MASK Code-0600).\n", i);
            if (d.PID == 0x0610 && d.bcdDevice == 0x0600 && d.bcdUSB > kBcdUsb2) {
                // GetDeviceInfo later turns collected handles into per-hub mask flags.
                maskCodeHandles.push_back(d.handle);
                Log(kLogInfo, "#HUB %d is USB3.1 hub(MASK Code-0600).\n", i);
            }
            if (d.PID == 0x0625 && d.bcdDevice == 0x0601 && d.bcdUSB > kBcdUsb3)
                Log(kLogInfo, "#HUB %d is USB3.1 hub-0601.\n", i);
            if (d.PID == 0x0625 && d.bcdDevice == 0x0610 && d.bcdUSB > kBcdUsb3)
                Log(kLogInfo, "#HUB %d is USB3.1 hub-0610.\n", i);
        } else if (d.VID == kVidCypress) {
            if (d.PID == 0x4347 && d.bcdDevice == 0x0610 && d.bcdUSB >= kBcdUsb3) {
                d.KVDevType = kDevTypeHub;
                Log(kLogInfo, "#HUB %d is USB3.1 hub (special case), bcdDev = 3298.\n", i);
            } else if (d.PID == 0x2347 && d.bcdDevice == 0x0600 && d.bcdUSB >= kBcdUsb2) {
                // The USB 2.0 side of that hub: usable like the maker's own USB 2.0 sides.
                d.KVDevType = kDevTypeHsHub;
                Log(kLogInfo, "#HUB %d is USB2.0 hub (special case), bcdDev = 3298.\n", i);
            } else {
                d.KVDevType = kDevTypeHub;
                Log(kLogInfo, "#HUB %d is USB3.1 hub (cypress).\n", i);
            }
        }
    }
}

bool CISP::QueryIdText(uint32_t code, uint32_t handle, uint32_t capacity, char* out, const char* errorText) {
    // The same buffer carries the handle and capacity in and receives the text at kIdTextOffset.
    std::vector<uint8_t> buffer(kIdTextOffset + capacity, 0);
    StoreLe32(buffer.data() + kIdHandleOffset, handle);
    StoreLe32(buffer.data() + kIdCapacityOffset, capacity);
    uint32_t returned = 0;
    uint32_t size = static_cast<uint32_t>(buffer.size());
    bool sent = platform::Devices().IoControl(m_hDriver, code, buffer.data(), size, buffer.data(), size, returned);
    uint32_t error = sent ? 0 : platform::Devices().LastError();
    const uint8_t* text = buffer.data() + kIdTextOffset;
    const uint8_t* end = std::find(text, text + capacity, 0);
    // The text must end with a NUL inside the capacity; otherwise the call fails with the
    // insufficient-buffer code.
    if (sent && end == text + capacity) error = platform::kErrorInsufficientBuffer;  // no terminator
    if (error != 0) {
        // The recorded error is the caller's text followed by the code in decimal.
        SetLastError(WithDecimal(errorText, error));
        Log(kLogError, "%s%u\n", errorText, error);
        return false;
    }
    // out must hold capacity bytes. For a reply of "AB" it receives 'A', 'B' and zeros to the end.
    std::memset(out, 0, capacity);
    std::memcpy(out, text, static_cast<size_t>(end - text));
    return true;
}

// This keeps usable records, skipping HS hubs unless supportUuHub is set, and stops adding at
// kEnumTableSize. Each kept record gets its container and instance IDs from the driver.
bool CISP::BuildEnumTable(const std::vector<KV_USB_DEVICE>& records, int& entries) {
    const int count = static_cast<int>(records.size());
    entries = 0;
    for (int i = 0; i < count; ++i) {
        const KV_USB_DEVICE& d = records[static_cast<size_t>(i)];
        Log(kLogInfo, "GetDeviceInfo, kv_hub_num = %d, i = %d\n", count, i);
        if (d.KVDevType == kDevTypeUnusable) {
            Log(kLogInfo, "Skip HUB %d, VID_%04X&PID_%04X, bcdDevice %04X\n", i, d.VID, d.PID, d.bcdDevice);
            continue;
        }
        if (d.KVDevType == kDevTypeHsHub && !m_settings.supportUuHub) {
            Log(kLogInfo, "Skip KV HS HUB %d, VID_%04X&PID_%04X, bcdDevice %04X\n", i, d.VID, d.PID, d.bcdDevice);
            continue;
        }
        if (entries == kEnumTableSize) {
            Log(kLogError, "Enumeration table is full, HUB %d ignored\n", i);
            continue;
        }
        HubEnumEntry& e = m_enumTable[static_cast<size_t>(entries)];
        if (!QueryIdText(KV_IOCTL_GET_CONTAINER_ID, d.handle, kContainerIdCapacity, e.containerId,
                         "KV_IOCTL_GET_CONTAINER_ID ERROR! ") ||
            !QueryIdText(KV_IOCTL_GET_INSTANCE_ID, d.handle, kInstanceIdCapacity, e.instanceId,
                         "KV_IOCTL_GET_INSTANCE_ID ERROR! ")) {
            // One failed ID query clears the whole table and fails the enumeration, even if
            // earlier entries succeeded.
            m_enumTable.fill(HubEnumEntry{});
            return false;
        }
        // The whole array is upper-cased, including the zero bytes after the text, which stay
        // zero.
        for (char& c : e.instanceId)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        e.device = d;
        Log(kLogInfo, "Hub %d, container id = %s\n", entries, e.containerId);
        Log(kLogInfo, "Hub %d, instance id = %s\n", entries, e.instanceId);
        ++entries;
    }
    // This path only logs; it sets no last-error text of its own.
    if (entries == 0) {
        Log(kLogError, "cannot find KV' hub!\n");
        return false;
    }
    return true;
}

// ---- Hub selection ----

void CISP::AddHub(const HubEnumEntry& primary, const HubEnumEntry& alternate, KV_USB_DEVICE_ENUM& primaryBlock,
                  KV_USB_DEVICE_ENUM& alternateBlock) {
    // The hub number is the primary list's length before the push. The instance ID saved is always
    // the primary entry's.
    size_t hub = primaryBlock.devices.size();
    primaryBlock.devices.push_back(primary.device);
    alternateBlock.devices.push_back(alternate.device);
    std::memcpy(m_hubInstanceIds[hub].data(), primary.instanceId, kInstanceIdCapacity);
}

void CISP::SelectPairedHubs(int entries, KV_USB_DEVICE_ENUM& primary, KV_USB_DEVICE_ENUM& alternate) {
    // Each unpaired entry takes the first later unpaired entry with byte-identical container ID
    // bytes over the full capacity.
    for (int i = 0; i < entries && primary.devices.size() < kMaxHubs; ++i) {
        HubEnumEntry& e = m_enumTable[static_cast<size_t>(i)];
        if (e.paired) continue;
        HubEnumEntry* partner = nullptr;
        int partnerIndex = -1;
        // An entry with an empty container ID that is not USB 3 does not search and becomes a hub
        // on its own.
        if (e.containerId[0] != '\0' || IsUsb3(e.device)) {
            for (int j = i + 1; j < entries; ++j) {
                HubEnumEntry& other = m_enumTable[static_cast<size_t>(j)];
                if (other.paired || std::memcmp(other.containerId, e.containerId, kContainerIdCapacity) != 0) continue;
                // A first match with the same bcdUSB ends the search without a partner. That match
                // stays unpaired and is handled later on its own, and later entries are not tried.
                if (other.device.bcdUSB != e.device.bcdUSB) {
                    partner = &other;
                    partnerIndex = j;
                }
                break;
            }
        }
        // Marking the entry paired stops a later iteration from taking it again as a partner.
        e.paired = 1;
        if (partner == nullptr) {
            Log(kLogInfo, "Found hub(%d) bcdUSB(%04hX)\n", i, e.device.bcdUSB);
            LogIds(e);
            AddHub(e, e, primary, alternate);
            continue;
        }
        partner->paired = 1;
        Log(kLogInfo, "Found companion hub(%d) bcdUSB(%04hX) /w hub(%d) bcdUSB(%04hX)\n", i, e.device.bcdUSB,
            partnerIndex, partner->device.bcdUSB);
        // The USB 3 side (the higher bcdUSB) is the hub's primary record.
        const HubEnumEntry& upper = partner->device.bcdUSB > e.device.bcdUSB ? *partner : e;
        // For example, with entries 0 (0x0210, ID X), 1 (0x0320, ID X) and 2 (0x0200, ID Y), hub 0
        // is entry 1 with alternate entry 0, and hub 1 is entry 2 on both sides.
        const HubEnumEntry& lower = &upper == &e ? *partner : e;
        LogIds(upper);
        AddHub(upper, lower, primary, alternate);
    }
}

void CISP::SelectSingleSideHubs(int entries, KV_USB_DEVICE_ENUM& primary, KV_USB_DEVICE_ENUM& alternate) {
    // Only bcdUSB 0x0200 to 0x02FF is accepted, and the same entry fills both sides. For example,
    // 0x0310 is logged as invalid and skipped.
    for (int i = 0; i < entries && primary.devices.size() < kMaxHubs; ++i) {
        const HubEnumEntry& e = m_enumTable[static_cast<size_t>(i)];
        // supportU2Only narrows this further to entries typed as HS hubs.
        if (m_settings.supportU2Only && e.device.KVDevType != kDevTypeHsHub) continue;
        if (e.device.bcdUSB >= kBcdUsb2 && e.device.bcdUSB <= 0x02FF) {
            Log(kLogInfo, "OK hub(%d) bcdUSB(%04hX)!\n", i, e.device.bcdUSB);
            AddHub(e, e, primary, alternate);
        } else {
            Log(kLogInfo, "Invalid hub(%d) bcdUSB(%04hX)!\n", i, e.device.bcdUSB);
        }
    }
}

// ---- Sending ----

kvi::Result CISP::CheckDriverReady() {
    // Both checks return the same result code but record different errors, telling a closed handle
    // apart from a missing hub list.
    if (!IsDriverOpen()) {
        Fail(kDriverHandleInvalid);
        return kvi::kDriverOpenFailed;
    }
    if (!m_pKvUsbDevEnum) {
        Fail(kDriverBlockNull);
        return kvi::kDriverOpenFailed;
    }
    return kvi::kOk;
}

kvi::Result CISP::CheckCurrentHub() {
    // The list may hold fewer hubs than the index names (a stale index after a re-enumeration).
    if (m_currentHub >= 0 && m_currentHub < kMaxHubs && m_currentHub < HubCount()) return kvi::kOk;
    // The out-of-range index is appended in decimal.
    SetLastError(WithDecimal("Exceed the maximum hub number! ", m_currentHub));
    Log(kLogError, "Exceed the maximum hub number! %d\n", m_currentHub);
    return kvi::kHubIndexOutOfRange;
}

bool CISP::SendToCurrentHub(uint8_t* request, uint32_t length, uint32_t& error) {
    // Callers must have passed CheckDriverReady and CheckCurrentHub, since the list is indexed
    // below without further checks.
    if (request == nullptr || length < kRequestHeaderSize) {
        error = platform::kErrorInvalidParameter;
        return false;
    }
    const KV_USB_DEVICE& device = m_pKvUsbDevEnum->devices[static_cast<size_t>(m_currentHub)];
    // The address fields are rewritten on every send, so a reused request buffer always targets
    // the current hub's handle.
    WriteAddress(request, m_pKvUsbDevEnum->SerialNo, device.handle);
    uint32_t returned = 0;
    // The same buffer is input and output, so the reply overwrites the request.
    if (!platform::Devices().IoControl(m_hDriver, KV_IOCTL_USB_REQUEST, request, length, request, length, returned)) {
        error = platform::Devices().LastError();
        return false;
    }
    // An IN request whose reply came back short holds stale bytes where the reply should be.
    const bool isIn = (request[kRequestTypeOffset] & 0x80) != 0;
    // OUT requests accept a short byte count; only IN requests fail on it.
    if (isIn && returned < length) {
        Log(kLogError, "KV_IOCTL_USB_REQUEST returned %u of %u bytes!\n", returned, length);
        error = platform::kErrorGenFailure;
        return false;
    }
    return true;
}

// Checks run in order: driver, then hub index, then the send. hexErrorLine changes only the log
// format.
kvi::Result CISP::SendToDriver(uint8_t* request, uint32_t length, bool hexErrorLine) {
    kvi::Result result = CheckDriverReady();
    if (result == kvi::kOk) result = CheckCurrentHub();
    if (result != kvi::kOk) return result;
    uint32_t error = 0;
    if (SendToCurrentHub(request, length, error)) return kvi::kOk;
    SetLastError(WithDecimal("Send KV_IOCTL_USB_REQUEST ERROR! ", error));
    if (hexErrorLine)
        Log(kLogError, "Send KV_IOCTL_USB_REQUEST ERROR! 0x%08X\n", error);
    else
        Log(kLogError, "Send KV_IOCTL_USB_REQUEST ERROR! %u\n", error);
    return kvi::kUsbRequestFailed;
}

bool CISP::SendCommand(uint8_t* request, uint32_t length) {
    // Under the HID rule, none of the driver checks, read skips or write delays below apply.
    if (m_settings.hidRule) return SendHidCommand(request, length);
    if (CheckDriverReady() != kvi::kOk) return false;
    const bool isRead = request != nullptr && length >= kRequestHeaderSize && request[kRequestCodeOffset] == m_readCode;
    // A read for a mask-flagged hub reports success without sending, so the buffer is left as the
    // caller built it.
    if (isRead && IsMaskCode0600(m_currentHub)) return true;
    if (m_hDriver == 0) {
        Log(kLogError, "Invalid driver handle.\n");
        SetLastError(kGetDeviceNumber);
        Log(kLogError, "Get device number ERROR!\n");
        return false;
    }
    if (SendToDriver(request, length, false) != kvi::kOk) return false;
    // m_currentHub was range-checked by SendToDriver. The request is non-null here, because
    // SendToCurrentHub rejects null before success.
    const int32_t delay = m_hubFlash[static_cast<size_t>(m_currentHub)].writeDelay;
    // After a write request succeeds, this waits the hub's writeDelay in milliseconds; zero or a
    // negative value means no wait.
    if (request[kRequestCodeOffset] == m_writeCode && delay > 0) platform::Clock().Sleep(static_cast<uint32_t>(delay));
    return true;
}

bool CISP::SendTwice(uint8_t* request, uint32_t length) {
    if (SendCommand(request, length)) return true;
    // The second try follows a 20 ms pause and its result is final.
    platform::Clock().Sleep(kRetryPauseMs);
    return SendCommand(request, length);
}

kvi::Result CISP::SendCommandEx(uint8_t* request, uint32_t length) {
    // Unlike SendCommand, this skips neither mask-flagged reads nor the write delay, and it
    // returns a result code instead of a bool.
    if (m_settings.hidRule) return SendHidCommand(request, length) ? kvi::kOk : kvi::kUsbRequestFailed;
    return SendToDriver(request, length, false);
}
