/*
 * Builds the device list and prepares one device at a time on top of the engine singleton.
 * AcquireDevice enumerates, sorts and filters the list, then may send hubs into mask-ROM code.
 * PreProcessIsp and PostProcessIsp share m_current, the device the engine's connection and hub
 * index are set for: preparing sets it, releasing closes the connection and clears it. InitPdIsp
 * drives the Power Delivery controller with single-byte vendor requests and may ask the client,
 * through its callback record, whether a power adapter is attached.
 */
#include "agent/KvDeviceManager.h"

#include <algorithm>

#include "agent/TargetDeviceChecker.h"
#include "agent/TargetFirmwareChecker.h"
#include "core/Log.h"
#include "engine/IspEx.h"
#include "engine/PdBridge.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "programmers/ProgrammerLog.h"

namespace kvi {
namespace {

constexpr const char* kAcquireName = "kvi::KvDeviceManager::AcquireDevice";
constexpr const char* kPreName = "kvi::KvDeviceManager::PreProcessIsp";
constexpr const char* kPostName = "kvi::KvDeviceManager::PostProcessIsp";
constexpr const char* kInitName = "kvi::KvDeviceManager::InitPdIsp";
// Standard USB request types: 0xC0 is a vendor request from device to host, 0x40 one from host to
// device.
constexpr uint8_t kVendorIn = 0xC0;
constexpr uint8_t kVendorOut = 0x40;
// The status the client is shown with the Power Delivery question: 1 for sink status 0x80, 2 for
// 0x00, 3 for any other.
constexpr int kPdAnswerAdapterState80 = 1;
constexpr int kPdAnswerAdapterState00 = 2;
constexpr int kPdAnswerAdapterOther = 3;

// One Power Delivery bridge sub-command through the engine's request buffer.
Result Bridge(bool in, pd_bridge::SubCommand sub, uint8_t* reply) {
    // An IN sub-command reads one byte into `reply`; an OUT one sends no data, so `reply` may be
    // null.
    return CIspEx::GetInstance()->VendorRequest(in ? kVendorIn : kVendorOut, pd_bridge::kRequest, sub, 0, reply,
                                                 in ? 1 : 0);
}

// Each step is traced under its own name, but a failure is logged under InitPdIsp's name and its
// result passed on.
Result Step(const char* name, bool in, pd_bridge::SubCommand sub, uint8_t* reply) {
    Log(kTraceText, "%s\n", name);
    const Result r = Bridge(in, sub, reply);
    return Failed(r) ? LogStepFailure(kInitName, __LINE__, r) : kOk;
}

}  // namespace

KvDeviceManager::KvDeviceManager() {
    // Creating the engine and both checkers here makes them exist before the first acquisition
    // uses them.
    CIspEx::GetInstance();
    TargetDeviceChecker::GetInstance();
    TargetFirmwareChecker::GetInstance();
}

void KvDeviceManager::SetCallback(CallbackRecord* record) {
    m_client = record;
    m_debug.SetCallbackRecord(record);
}

void KvDeviceManager::RemoveWithoutComponent(ComponentType type, DeviceList& list) const {
    // A type that is not a real component removes every device, so such a filter ends in
    // kNoDevice.
    const bool real = IsRealComponent(type);
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::unique_ptr<KvDevice>& d) { return !real || !d->HasComponent(type); }),
               list.end());
}

Result KvDeviceManager::AcquireDevice(const DeviceFilter& filter, DeviceList& list) {
    ClearDeviceList(list);
    // An access mode other than these two builds nothing, so the call ends in kNoDevice.
    if (filter.AccessMode == kFilterHubs) BuildHubDeviceList(filter.PairingMode, list);
    if (filter.AccessMode == kFilterBillboard) BuildBillboardDeviceList(list);
    if (list.size() >= 2) SortDevicesByLocation(list, 0, static_cast<std::ptrdiff_t>(list.size()) - 1);
    m_debug.DebugPrint(kTraceText, "%s AcquireDevice:%u", kAcquireName, static_cast<unsigned>(list.size()));
    if (filter.Type != ComponentType::None) RemoveWithoutComponent(filter.Type, list);
    if (list.empty()) return kNoDevice;
    if (!filter.SkipTargetMatch) {
        DeviceList rejected;
        TargetDeviceChecker::GetInstance()->MatchDevices(list, rejected);
        // Devices the target checker turns down are freed here; the caller never sees them.
        ClearDeviceList(rejected);
    }
    m_debug.DebugPrint(kTraceText, "%s MatchDevice:%u", kAcquireName, static_cast<unsigned>(list.size()));
    if (list.empty()) return kNoDevice;
    return SwitchFirmwareTargets(list);
}

// Every hub found running the firmware filter's version is sent into its mask-ROM code; the
// engine addresses each by its own hub index, found after the reconnection.
Result KvDeviceManager::SwitchFirmwareTargets(const DeviceList& list) {
    const TargetFirmwareChecker* target = TargetFirmwareChecker::GetInstance();
    if (!target->Present()) return kOk;
    CIspEx* engine = CIspEx::GetInstance();
    bool matched = false;
    // Only the last matching hub decides: 255 is reset for each, so with two matches where the
    // first switch returns 0 and the second's reopen fails, the call returns kOk.
    uint8_t last = 255;
    for (const auto& device : list) {
        if (int64_t{device->GetVersion(ComponentType::Hub)} != int64_t{target->Version()}) continue;
        matched = true;
        last = 255;
        if (engine->ReopenDevice() != kOk) continue;
        const int hub = engine->FindHubIndex(device.get());
        if (hub < 0) continue;
        engine->ModifyHubIspMode(hub, false);
        last = engine->SwitchHubToMaskCode(hub);
    }
    return matched && last == 0 ? kStopMaskRomSwitched : kOk;
}

Result KvDeviceManager::PreProcessIsp(const KvDevice* device, bool pdCheck) {
    if (device == nullptr) return kFail;
    // A device already current returns at once: no reopen, no hub selection and no Power Delivery
    // step, whatever `pdCheck` asks.
    if (device == m_current) return kOk;
    if (device->Info().AccessKind == kAccessHub) {
        CIspEx* engine = CIspEx::GetInstance();
        const bool openedBefore = engine->IsDriverOpen();
        if (!openedBefore) {
            const Result r = engine->ReopenDevice();
            if (Failed(r)) return r;
        }
        int hub = engine->FindHubIndex(device);
        // A connection opened earlier lists the hubs of then: one opened while the dock was off the
        // bus (a fault at the end of an update can leave it so) would hide the dock for good. It
        // is opened anew before the device is called missing.
        if (hub < 0 && openedBefore) {
            engine->CloseDevice();
            const Result r = engine->ReopenDevice();
            if (Failed(r)) return r;
            hub = engine->FindHubIndex(device);
        }
        if (hub < 0) return kDeviceNotInList;
        if (hub != engine->CurrentHubIndex()) engine->SetHubIndex(hub);
        if (pdCheck && device->PdMayShareHubFlash()) {
            const Result r = HandSharedFlashToHub(*device);
            if (Failed(r)) return r;
        }
    }
    m_debug.DebugPrint(kTraceText, "%s, Dev(%llX)", kPreName,
                       static_cast<unsigned long long>(device->Info().LocationCode));
    m_current = device;
    return kOk;
}

Result KvDeviceManager::HandSharedFlashToHub(const KvDevice& device) {
    int count = 0, method = 0;
    Result r = CIspEx::GetInstance()->GetPdIspType(count, method);
    if (Failed(r)) return LogStepFailure(kPreName, __LINE__, r);
    // Only the shared-memory method needs the controller in ISP code and the flash handed over;
    // any other method leaves the controller as it is.
    if (method != pd_bridge::kMethodShareMemory) return kOk;
    r = InitPdIsp();
    if (Failed(r)) return r;
    Log(kTraceText, "%s\n", "kvi::KvDeviceManager::HubGetsFlashControl");
    r = Bridge(false, pd_bridge::kFlashControl, nullptr);
    return Failed(r) ? LogStepFailure(kPreName, __LINE__, r) : kOk;
}

Result KvDeviceManager::PostProcessIsp(const KvDevice* device) {
    // Releasing a device other than the current one fails without closing anything.
    if (device != nullptr && device != m_current) return kFail;
    if (m_current == nullptr) return kOk;
    m_debug.DebugPrint(kTraceText, "%s, Dev(%llX)", kPostName,
                       static_cast<unsigned long long>(m_current->Info().LocationCode));
    if (m_current->Info().AccessKind == kAccessHub) {
        CIspEx* engine = CIspEx::GetInstance();
        // Closed only for hub devices, so the next PreProcessIsp opens a new connection and finds
        // the hub again.
        if (engine->IsDriverOpen()) engine->CloseDevice();
    }
    m_current = nullptr;
    return kOk;
}

bool KvDeviceManager::MayGoOnAfterSink(uint8_t status) {
    if (status != pd_bridge::kSinkStatusSink && !ClientSaysNoAdapter(status)) return false;
    // The client's progress starts again for the controller's update, whether the sink was
    // confirmed or the client answered.
    if (m_client != nullptr) m_client->SetSharedPercent(0);
    return true;
}

bool KvDeviceManager::ClientSaysNoAdapter(uint8_t status) {
    // Without a client nobody can say that no power adapter is attached: stop.
    if (m_client == nullptr || m_client->function == nullptr) return false;
    CallbackRecord& record = *m_client;
    record.status = status == 0x80 ? kPdAnswerAdapterState80 : status == 0x00 ? kPdAnswerAdapterState00
                                                                               : kPdAnswerAdapterOther;
    record.function(record.context, kCbPdQuestion, &record);
    // Any nonzero answer counts as no adapter attached.
    return record.answer != 0;
}

Result KvDeviceManager::InitPdIsp() {
    m_debug.DebugPrint(kTraceText, "%s", kInitName);
    m_debug.DebugPrint(kInfoText, "Initialize ISP...");
    uint8_t state = 0xFF;
    Result r = Step("kvi::KvDeviceManager::ReadRunningState", true, pd_bridge::kRunningState, &state);
    if (Failed(r)) return r;
    // State 0 is taken as already running the ISP code, the same state the polls below wait for,
    // so nothing more is sent.
    if (state == 0) return kOk;
    r = Step("kvi::KvDeviceManager::SetPdToSink", false, pd_bridge::kSink, nullptr);
    if (Failed(r)) return r;
    platform::Clock().Sleep(kSinkSettleMs);
    uint8_t sink = 0;
    r = Step("kvi::KvDeviceManager::GetPdToSinkStatus", true, pd_bridge::kSink, &sink);
    if (Failed(r)) return r;
    // A status that is neither a confirmed sink nor answered by the client stops here, before
    // EnterIsp is sent.
    if (!MayGoOnAfterSink(sink)) return kPdNotSink;
    r = Step("kvi::KvDeviceManager::EnterIspMode", false, pd_bridge::kEnterIsp, nullptr);
    if (Failed(r)) return r;
    // Ten reads with a 100 ms sleep after each, about one second of waiting, before
    // kPdIspPollLimit.
    for (int i = 0; i < kIspEntryPolls; ++i) {
        r = Step("kvi::KvDeviceManager::ReadRunningState", true, pd_bridge::kRunningState, &state);
        if (Failed(r)) return r;
        if (state == 0) return kOk;
        platform::Clock().Sleep(kIspEntryPollMs);
    }
    return kPdIspPollLimit;
}

}  // namespace kvi
