/*
 * Carries out the agent's operations on docks. Nearly each one gets the dock ready through the
 * device manager (PreProcessIsp, with or without handing a shared flash to the hub), fetches the
 * programmer for each item's component type from the programmer manager, calls it, and releases
 * the dock with PostProcessIsp. A scan reads the version of every component found on each dock it
 * acquires. Image judging runs three stages in order (each file alone, the items together, each
 * write's guard) and stops at the first refusal, reporting the index of that item. IspFlash runs
 * the items in order and folds the "done" codes the programmers return into one final code; when a
 * programmer asks for its chip's restart, it waits for the dock to reappear and runs a second pass
 * on the new record.
 */
#include "agent/DeviceAgent.h"

#include <algorithm>
#include <string>

#include "agent/IspCtrlManager.h"
#include "agent/KvDeviceManager.h"
#include "core/FilterDriverState.h"
#include "core/HubIniSetting.h"
#include "core/Log.h"
#include "core/TextUtil.h"
#include "engine/IspEx.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "programmers/ImageFile.h"
#include "programmers/hub/PlaceReads.h"

namespace kvi {
namespace {

const char* NameOf(ComponentType type) { return ComponentDisplayName(type).data(); }

// An item has a file only when its path is non-empty. Judging, guarding and updating pass over
// items without one; dumping a PD item is the one exception in IspFlash.
bool HasPath(const IspItem& item) { return !item.FwPath.empty(); }

// What the results of one pass over the items asked for.
struct Accumulated {
    // Set when a programmer returned kDoneResetDue; at the end of IspFlash it decides the reset
    // pass.
    bool resetWanted = false;
    bool sharedFlashWritten = false;
    // Set by kDoneChipRestarted. In IspFlash's final code this outranks both fields above.
    bool chipReset = false;
};

}  // namespace

// Both managers are process-wide instances held by pointer. The agent never deletes them.
DeviceAgent::DeviceAgent()
    : m_devices(KvDeviceManager::GetInstance()), m_programmers(IspCtrlManager::GetInstance()) {}

// One record goes to the debug printer and to both managers, so all their lines reach the same
// client. Null (ClearCallback) detaches all three.
void DeviceAgent::SetCallback(CallbackRecord* record) {
    m_client = record;
    m_debug.SetCallbackRecord(record);
    m_devices->SetCallback(record);
    m_programmers->SetCallback(record);
}

// Unlike the I2C getters, this one prepares nothing. It only looks the programmer up.
Result DeviceAgent::GetIspCtrl(const KvDevice* device, ComponentType type, IspCtrl*& programmer) {
    programmer = m_programmers->GetIspCtrl(device, type);
    return programmer ? kOk : kNoController;
}

// ---- the I2C console ----

Result DeviceAgent::GetI2cCtrl(const KvDevice* device, ComponentType type, I2cCtrl*& console) {
    // Cleared first, so the caller sees null on every failing path.
    console = nullptr;
    // The device is left prepared on success, because the console is used straight after. No
    // PostProcessIsp follows here.
    const Result r = m_devices->PreProcessIsp(device, false);
    if (r != kOk) return r;
    // A programmer with no I2C console casts to null, so it is answered with kNoController, the
    // same as a missing programmer.
    console = dynamic_cast<I2cCtrl*>(m_programmers->GetIspCtrl(device, type));
    return console ? kOk : kNoController;
}

Result DeviceAgent::GetI2cConfig(const KvDevice* device, I2cConfig& config) {
    I2cCtrl* console = nullptr;
    // The configuration's kind field doubles as the component type that picks the programmer.
    const Result r = GetI2cCtrl(device, static_cast<ComponentType>(config.kind), console);
    return r == kOk ? console->GetI2cConfig(device, config) : r;
}

Result DeviceAgent::SetI2cConfig(const KvDevice* device, const I2cConfig& config) {
    I2cCtrl* console = nullptr;
    const Result r = GetI2cCtrl(device, static_cast<ComponentType>(config.kind), console);
    return r == kOk ? console->SetI2cConfig(device, config) : r;
}

Result DeviceAgent::ListI2cCommands(const KvDevice* device, ComponentType type, std::vector<I2cCommand>& list) {
    I2cCtrl* console = nullptr;
    const Result r = GetI2cCtrl(device, type, console);
    return r == kOk ? console->ListCommands(device, list) : r;
}

Result DeviceAgent::SendI2cCmd(const KvDevice* device, I2cTransfer& transfer) {
    I2cCtrl* console = nullptr;
    // The transfer's reserved field selects the component.
    const Result r = GetI2cCtrl(device, static_cast<ComponentType>(transfer.reserved), console);
    return r == kOk ? console->SendCmd(device, transfer) : r;
}

// ---- scanning ----

Result DeviceAgent::Scan(const DeviceFilter& filter, DeviceList& list) {
    const Result r = m_devices->AcquireDevice(filter, list);
    if (r != kOk) return r;
    // This check comes after acquisition, so on kFilterDriverNotInstalled the list already filled
    // stays with the caller.
    if (filter.AccessMode == kFilterHubs && GetFilterDriverState() != kFilterDriverInstalledState &&
        !IsFilterDriverServiceInstalled())
        return kFilterDriverNotInstalled;
    for (const auto& device : list) {
        // A dock that fails to prepare stays in the list, but its versions are not read.
        if (Failed(m_devices->PreProcessIsp(device.get(), false))) continue;
        ReadVersions(*device);
    }
    // With kFilterKeepLastDevice set, the last dock prepared by the loop stays prepared for the
    // caller.
    if ((filter.Flags & kFilterKeepLastDevice) == 0) m_devices->PostProcessIsp(nullptr);
    return kOk;
}

// Each component type gets a fresh item, so that a programmer that reads no version never passes
// on the one another type read.
void DeviceAgent::ReadVersions(KvDevice& device) {
    // Types numbered before PD in the enum are never read here.
    for (int t = static_cast<int>(ComponentType::PD); t < kComponentTypeCount; ++t) {
        const auto type = static_cast<ComponentType>(t);
        if (!device.HasComponent(type)) continue;
        IspItem item;
        IspCtrl* programmer = m_programmers->GetIspCtrl(&device, type);
        // A missing programmer or a failed read leaves the device's stored version as it was.
        if (programmer == nullptr || programmer->ReadVersion(&device, &item) != kOk) continue;
        // The version is narrowed to 32 bits when stored.
        device.SetVersion(type, static_cast<int32_t>(item.Version));
        if (type == ComponentType::PD) device.SetPdPortsReported(item.PdPortsReported);
    }
}

Result DeviceAgent::ScanByType(DeviceList& list, ComponentType type, bool useType) {
    DeviceFilter filter;
    // With useType false the filter's type is None, the same as a default filter.
    filter.Type = useType ? type : ComponentType::None;
    return Scan(filter, list);
}

void DeviceAgent::ReleaseDeviceList(DeviceList& list) { ClearDeviceList(list); }

void DeviceAgent::FreeDevice(std::unique_ptr<KvDevice>& device) { device.reset(); }

// Reads the version from the image file alone; the device is not prepared.
Result DeviceAgent::GetBinFwVersion(const KvDevice* device, IspItem* item) {
    if (device == nullptr || item == nullptr) return kFail;
    IspCtrl* programmer = m_programmers->GetIspCtrl(device, item->Type);
    return programmer ? programmer->GetBinFwVersion(device, item) : kNoController;
}

Result DeviceAgent::ReadComponentVersion(KvDevice* device, IspItem* item) {
    if (device == nullptr || item == nullptr) return kFail;
    // A Hub item answers kOk at once: the item is left untouched and the dock is not prepared.
    if (item->Type == ComponentType::Hub) return kOk;
    Result r = m_devices->PreProcessIsp(device, false);
    if (r == kOk) {
        IspCtrl* programmer = m_programmers->GetIspCtrl(device, item->Type);
        r = programmer ? programmer->ReadVersion(device, item) : kNoController;
        if (r == kOk) device->SetVersion(item->Type, static_cast<int32_t>(item->Version));
    }
    // Released even when preparation failed, with nullptr here where CheckFw passes the device.
    m_devices->PostProcessIsp(nullptr);
    return r;
}

Result DeviceAgent::CheckFw(KvDevice* device, IspItem* item) {
    if (device == nullptr || item == nullptr) return kFail;
    m_debug.DebugPrint(kTraceText, "kvi::DeviceAgent::CheckFw");
    Result r = m_devices->PreProcessIsp(device, false);
    if (Failed(r)) return r;
    IspCtrl* programmer = m_programmers->GetIspCtrl(device, item->Type);
    if (programmer == nullptr) {
        r = kNoController;
    } else {
        r = programmer->GetBinFwVersion(device, item);
        // The image check runs only after the image's version was read, so a bad version stops it.
        if (r == kOk) r = programmer->CheckImage(device, item);
    }
    if (Failed(r)) m_debug.DebugPrint(kErrorText, "Check %s firmware failed.\n", NameOf(item->Type));
    m_devices->PostProcessIsp(device);
    return r;
}

Result DeviceAgent::JudgeImageFiles(const KvDevice* device, IspItem* items, int count, int& refused) {
    // -1 means no item was refused; the early kFail keeps it too.
    refused = -1;
    if (items == nullptr || count <= 0) return kFail;
    std::vector<IspItem*> run;
    // Pointers into the caller's array; the items are not copied, and no names are given.
    for (int i = 0; i < count; ++i) run.push_back(&items[i]);
    return JudgeImageFiles(device, run, refused);
}

Result DeviceAgent::JudgeImageFiles(const KvDevice* device, const std::vector<IspItem*>& items, int& refused,
                                    const std::vector<std::string>& names) {
    refused = -1;
    if (device == nullptr || items.empty()) return kFail;
    m_debug.DebugPrint(kTraceText, "kvi::DeviceAgent::JudgeImageFiles");
    for (size_t i = 0; i < items.size(); ++i) {
        IspItem& item = *items[i];
        if (!HasPath(item)) continue;
        IspCtrl* programmer = m_programmers->GetIspCtrl(device, item.Type);
        Result r = programmer ? programmer->JudgeImageFile(device, &item) : kNoController;
        if (r == kOk) continue;
        // Only a programmer's own refusal is turned into the unreadable-file code. kNoController
        // passes through as it is.
        if (programmer != nullptr) r = SayUnreadableFile(item, r);
        m_debug.DebugPrint(kErrorText, "Check %s firmware failed.\n", NameOf(item.Type));
        refused = static_cast<int>(i);
        return r;
    }
    // The items together take const pointers, so the vector is copied into that form.
    const Result r = JudgeItemsTogether(device, {items.begin(), items.end()}, refused, names);
    if (r != kOk) return r;
    // Each write is guarded only after the items together have passed.
    return GuardOtherImages(device, items, refused);
}

// Every item's write, before the first is written: none may cover another component's image.
Result DeviceAgent::GuardOtherImages(const KvDevice* device, const std::vector<IspItem*>& items, int& refused) {
    refused = -1;
    if (device == nullptr) return kFail;
    // Collects the settled writes of the items already guarded, in run order.
    HubFlashReach earlier;
    for (size_t i = 0; i < items.size(); ++i) {
        IspItem& item = *items[i];
        if (!HasPath(item)) continue;
        IspCtrl* programmer = m_programmers->GetIspCtrl(device, item.Type);
        if (programmer == nullptr) continue;
        HubFlashReach reach;
        // When the reach cannot be told, GuardItem gets null and skips the hub-firmware guard.
        const bool told = Succeeded(programmer->ReachInHubFlash(*device, item, false, reach));
        // What a later item finds written: only a reach that hangs on no answer of the dock.
        const HubFlashReach settled = told && !reach.unsettled ? reach : HubFlashReach{};
        const Result r = GuardItem(*device, *programmer, item, earlier, told ? &reach : nullptr);
        if (r != kOk) {
            m_debug.DebugPrint(kErrorText, "Check %s firmware failed.\n", NameOf(item.Type));
            refused = static_cast<int>(i);
            return r;
        }
        // Appended only after the item passed, so no item is measured against its own writes.
        earlier.writes.insert(earlier.writes.end(), settled.writes.begin(), settled.writes.end());
    }
    return kOk;
}

Result DeviceAgent::GuardItem(const KvDevice& device, IspCtrl& programmer, IspItem& item, const HubFlashReach& earlier,
                              HubFlashReach* reach) {
    // The programmer's own guard is needed when it may write where other components keep their
    // images.
    const bool own = programmer.MayWriteWhereOthersKeep(device, item);
    // Another chip's image in the hub's flash: the hub's programmer keeps the hub's firmware from
    // it, unless an earlier item writes the hub's image where this one does not write.
    const bool hubsFirmware = programmer.Kind() != ProgrammerKind::KvHub && reach != nullptr &&
                              !reach->writes.empty() && !HubImageWrittenBeside(earlier, *reach);
    // Neither guard applies: nothing is sent and the dock is not prepared.
    if (!own && !hubsFirmware) return kOk;
    // Prepared without handing over the shared flash; released with the device either way.
    Result r = m_devices->PreProcessIsp(&device, false);
    if (r == kOk && own) r = programmer.GuardOtherImages(&device, &item);
    if (r == kOk && hubsFirmware) r = GuardHubFirmware(device, programmer, item, *reach);
    m_devices->PostProcessIsp(&device);
    return r;
}

Result DeviceAgent::GuardHubFirmware(const KvDevice& device, IspCtrl& programmer, const IspItem& item,
                                     HubFlashReach& reach) {
    if (reach.unsettled) {
        const Result r = SettleWhereSure(device, programmer, item, reach);
        // If asking settles the reach to no writes in the hub's flash, there is nothing for the
        // hub to guard. kOk is returned.
        if (Failed(r) || reach.writes.empty()) return r;
    }
    IspCtrl* hub = m_programmers->GetIspCtrl(&device, ComponentType::Hub);
    // Without a hub programmer there is no one to judge, and the write passes.
    return hub != nullptr ? hub->GuardHubFirmware(device, reach) : kOk;
}

Result DeviceAgent::SettleWhereSure(const KvDevice& device, IspCtrl& programmer, const IspItem& item,
                                    HubFlashReach& reach) {
    // Example: if agreeing were 3, an answer with writes on the first ask returns at once. Three
    // empty answers in a row return kOk with the reach empty.
    for (int asked = 0; asked < kOtherImageReads.agreeing; ++asked) {
        const Result r = programmer.ReachInHubFlash(device, item, true, reach);
        // A failed ask returns its code with the reach as that call left it.
        if (Failed(r) || !reach.writes.empty()) return r;
    }
    return kOk;
}

bool DeviceAgent::HubImageWrittenBeside(const HubFlashReach& earlier, const HubFlashReach& reach) {
    // True when some earlier Hub write meets none of this item's regions.
    return std::ranges::any_of(earlier.writes, [&](const HubFlashWrite& hub) {
        return hub.component == ComponentType::Hub &&
               std::ranges::none_of(reach.writes, [&](const HubFlashWrite& w) { return w.region.Meets(hub.region); });
    });
}

Result DeviceAgent::EndCheckWithoutUpdate(KvDevice* device, IspItem* item) {
    if (device == nullptr || item == nullptr) return kFail;
    // The programmer is looked up before preparing, so a missing one returns without touching the
    // dock.
    IspCtrl* programmer = m_programmers->GetIspCtrl(device, item->Type);
    if (programmer == nullptr) return kNoController;
    Result r = m_devices->PreProcessIsp(device, false);
    if (r == kOk) r = programmer->EndCheckWithoutUpdate(device, item);
    m_devices->PostProcessIsp(device);
    return r;
}

// Every programmer refuses an empty file or a folder, each with a code of its own and none with a
// line: one line says so for every chip, and one code.
Result DeviceAgent::SayUnreadableFile(const IspItem& item, Result refusal) {
    std::string path;
    // A path that cannot be narrowed leaves the programmer's code as it was.
    if (!WideToNarrow(item.FwPath, path)) return refusal;
    const std::string fault = ImageFile::FaultOf(path);
    // An empty fault means the file itself is readable, so the programmer's reason stands.
    if (fault.empty()) return refusal;
    m_debug.DebugPrint(kErrorText, "Image refused: \"%s\" %s.", path.c_str(), fault.c_str());
    // A folder maps to kFileOpenFailed. Any other fault maps to kImageTooShort.
    return fault == ImageFile::kFolder ? kFileOpenFailed : kImageTooShort;
}

// ---- erasing and resetting ----

Result DeviceAgent::EraseFw(KvDevice* device, IspItem* items, int count) {
    if (device == nullptr || items == nullptr || count <= 0) return kFail;
    m_debug.DebugPrint(kTraceText, "kvi::DeviceAgent::EraseFw");
    // Erasing always prepares with the shared flash handed over.
    Result r = m_devices->PreProcessIsp(device, true);
    if (Failed(r)) return r;
    for (int i = 0; i < count; ++i) {
        IspCtrl* programmer = m_programmers->GetIspCtrl(device, items[i].Type);
        if (programmer == nullptr) {
            r = kNoController;
            break;
        }
        r = programmer->EraseFlash(device, &items[i]);
        // kNotSupported is logged and skipped. If it comes from the last item, it is also the code
        // returned: items [PD kOk, Scaler kNotSupported] give kNotSupported.
        if (r == kNotSupported) {
            m_debug.DebugPrint(kInfoText, "Erase %s firmware does not support!\n", NameOf(items[i].Type));
            continue;
        }
        if (r != kOk) {
            m_debug.DebugPrint(kErrorText, "Erase %s firmware failed.\n", NameOf(items[i].Type));
            break;
        }
    }
    // Released on every path once preparation succeeded.
    m_devices->PostProcessIsp(device);
    return r;
}

// Runs on a dock that IspFlash already prepared: it neither prepares nor releases it. Results are
// not reported back.
void DeviceAgent::ResetPass(KvDevice* device, IspItem* items, int count) {
    m_debug.DebugPrint(kTraceText, "kvi::DeviceAgent::ResetDevice");
    for (int i = 0; i < count; ++i) {
        IspCtrl* programmer = m_programmers->GetIspCtrl(device, items[i].Type);
        if (programmer == nullptr) continue;
        m_debug.DebugPrint(kInfoText, "Reset %s.....\n", NameOf(items[i].Type));
        const Result r = programmer->Reset(device, &items[i]);
        // The first failure other than kNotSupported stops the remaining resets.
        if (r != kOk && r != kNotSupported) break;
    }
}

Result DeviceAgent::ResetDevice(KvDevice* device, IspItem* items, int count) {
    if (device == nullptr || items == nullptr || count <= 0) return kFail;
    m_debug.DebugPrint(kTraceText, "kvi::DeviceAgent::ResetDevice");
    Result r = m_devices->PreProcessIsp(device, false);
    if (r != kOk) return r;
    for (int i = 0; i < count; ++i) {
        IspCtrl* programmer = m_programmers->GetIspCtrl(device, items[i].Type);
        if (programmer == nullptr) {
            r = kNoController;
            // A missing programmer does not stop the loop, but a later reset overwrites r.
            // kNoController survives only when it belongs to the last item.
            continue;
        }
        m_debug.DebugPrint(kInfoText, "Reset %s.....\n", NameOf(items[i].Type));
        r = programmer->Reset(device, &items[i]);
        if (r != kOk && r != kNotSupported) break;
    }
    m_devices->PostProcessIsp(device);
    return r;
}

// ---- programming ----

Result DeviceAgent::DumpFw(KvDevice* device, IspItem* items, int count, bool reset) {
    return IspFlash(device, items, count, reset, true);
}

Result DeviceAgent::UpdateFw(KvDevice* device, IspItem* items, int count, bool reset) {
    return IspFlash(device, items, count, reset, false);
}

// The second pass of a programmer that asked for its chip's restart: the dock is released, given
// "ResetTimeoutMs" and found again; the programmer is fetched anew for the restarted dock (the one
// held before may have been replaced by the rescan) and called with alteration flags 0.
Result DeviceAgent::SecondPass(IspItem& item, const KvDevice*& device, std::unique_ptr<KvDevice>& spare,
                               bool handOver) {
    // The dock is released before the wait, so nothing is held while the chip restarts.
    m_devices->PostProcessIsp(nullptr);
    // A negative ResetTimeoutMs from the settings is clamped to no wait.
    platform::Clock().Sleep(static_cast<uint32_t>(std::max(0, HubIniSetting::GetInstance()->ResetTimeoutMs)));
    Result r = WaitSameDevice(device, spare);
    if (Failed(r)) return r;
    // From here on the caller's pointer refers to the record owned by `spare`.
    device = spare.get();
    // Prepared the same way as the first pass, with the same hand-over decision.
    r = m_devices->PreProcessIsp(device, handOver);
    if (Failed(r)) return r;
    item.AlterFlags = 0;
    IspCtrl* programmer = m_programmers->GetIspCtrl(device, item.Type);
    if (programmer == nullptr) return kNoController;
    return programmer->Isp(device, &item);
}

bool DeviceAgent::WritesHubFlash(const KvDevice& device, const IspItem* items, int count) {
    for (int i = 0; i < count; ++i) {
        // Items without a file cannot write anything, so they do not decide the hand-over.
        if (!HasPath(items[i])) continue;
        IspCtrl* programmer = m_programmers->GetIspCtrl(&device, items[i].Type);
        HubFlashReach reach;
        // An item that cannot tell where it writes is taken as writing there.
        if (programmer == nullptr || Failed(programmer->ReachInHubFlash(device, items[i], false, reach)) ||
            !reach.writes.empty())
            return true;
    }
    return false;
}

Result DeviceAgent::IspFlash(KvDevice* device, IspItem* items, int count, bool reset, bool dump) {
    if (device == nullptr || items == nullptr || count <= 0) return kFail;
    m_debug.DebugPrint(kTraceText, "kvi::DeviceAgent::IspFlash");
    // A flash the hub shares with a Power Delivery controller is handed to the hub (the controller
    // put into its ISP code until the dock restarts) only for items that write into it.
    const bool handOver = dump || WritesHubFlash(*device, items, count);
    Result r = m_devices->PreProcessIsp(device, handOver);
    if (Failed(r)) return r;
    const char* verb = dump ? "Dump" : "Update";
    // May switch to `spare` after a second pass. The caller's device pointer itself is never
    // replaced.
    const KvDevice* current = device;
    std::unique_ptr<KvDevice> spare;
    Accumulated seen;
    Result last = kOk;
    bool ended = false;
    for (int i = 0; i < count && !ended; ++i) {
        IspItem& item = items[i];
        // A dump of the PD component proceeds even without a path; every other item needs a file.
        if (!HasPath(item) && !(dump && item.Type == ComponentType::PD)) continue;
        IspCtrl* programmer = m_programmers->GetIspCtrl(current, item.Type);
        if (programmer == nullptr) {
            last = kNoController;
            break;
        }
        const char* name = NameOf(item.Type);
        m_debug.DebugPrint(kInfoText, "%s %s firmware.....\n", verb, name);
        if (dump) {
            last = programmer->DumpFlash(current, &item);
        } else {
            // The image's version is read first; a failure ends the run with that code.
            last = programmer->GetBinFwVersion(current, &item);
            if (last != kOk) break;
            last = programmer->Isp(current, &item);
        }
        switch (last) {
            case kOk: break;
            case kDoneResetDue: seen.resetWanted = true; break;
            case kDoneSharedFlashPd: seen.sharedFlashWritten = true; break;
            case kDoneChipRestarted: seen.chipReset = true; break;
            case kDoneWaitScalerMcu:
                // The second pass's result replaces `last`, so its own done codes are not folded
                // into `seen`.
                last = SecondPass(item, current, spare, handOver);
                if (Failed(last)) ended = true;
                break;
            case kNotSupported:
                m_debug.DebugPrint(kInfoText, "%s %s firmware does not support!\n", verb, name);
                // `continue` skips the "complete" line. `last` stays kNotSupported, which then
                // reaches the final code unless a later item overwrites it.
                continue;
            // Any other code, failure or not, ends the run with that code.
            default: ended = true; break;
        }
        if (ended) break;
        m_debug.DebugPrint(kInfoText, "%s %s firmware complete.\n", verb, name);
    }
    Result result = last;
    // Example: items returning kDoneResetDue then kDoneSharedFlashPd end with kDoneSharedFlashPd,
    // and no reset pass runs. A failure or kStoppedPdNotSink is returned as it is.
    if (!Failed(last) && last != kStoppedPdNotSink) {
        if (seen.chipReset) {
            result = kDoneChipRestarted;
        } else if (seen.sharedFlashWritten) {
            result = kDoneSharedFlashPd;
        } else if (seen.resetWanted || last == kDoneResetDue) {
            // Resets only when the caller asked for it, on the dock still prepared. The code is
            // kDoneResetDue either way.
            if (reset) ResetPass(const_cast<KvDevice*>(current), items, count);
            result = kDoneResetDue;
        }
    }
    m_devices->PostProcessIsp(nullptr);
    return result;
}

// ---- waiting for a restarted dock ----

Result DeviceAgent::WaitForDevice(const KvDevice& device, const IspItem* items, int count, bool validate,
                                  std::unique_ptr<KvDevice>& found) {
    DeviceFilter filter;
    // Rescans with the same access kind as the dock being waited for.
    filter.AccessMode = static_cast<int32_t>(device.Info().AccessKind);
    // Sleeping alone takes up to 20 × 500 ms = 10 s, plus the time of each scan.
    for (int round = 0; round < kRestartRounds; ++round) {
        platform::Clock().Sleep(kRestartRoundMs);
        DeviceList list;
        // The scan's code is not checked; a round with no matching candidate simply moves on.
        Scan(filter, list);
        for (auto& candidate : list) {
            if (!device.IsSameDevice(*candidate)) continue;
            bool versionsMatch = true;
            // With validate false, or a count of 0, any record of the same dock matches.
            for (int i = 0; validate && i < count; ++i) {
                const int64_t have = candidate->GetVersion(items[i].Type);
                versionsMatch = versionsMatch && have == int64_t{items[i].Version};
            }
            if (!versionsMatch) continue;
            // Moved out before the list is cleared, so clearing does not take it.
            found = std::move(candidate);
            ClearDeviceList(list);
            return kOk;
        }
        ClearDeviceList(list);
    }
    return kDeviceNotInList;
}

Result DeviceAgent::WaitDeviceRestartAndValidate(std::unique_ptr<KvDevice>& device, const IspItem* items, int count) {
    if (!device) return kFail;
    m_debug.DebugPrint(kTraceText, "kvi::DeviceAgent::WaitDeviceRestartAndValidate");
    // The first 3000 ms wait comes before the rounds, giving up to 13 s of sleep in all.
    platform::Clock().Sleep(kRestartWaitMs);
    std::unique_ptr<KvDevice> found;
    const Result r = WaitForDevice(*device, items, count, true, found);
    // The old record is replaced only on success; on failure the caller keeps it.
    if (r == kOk) device = std::move(found);
    return r;
}

Result DeviceAgent::WaitSameDevice(const KvDevice* device, std::unique_ptr<KvDevice>& spare) {
    if (device == nullptr) return kFail;
    m_debug.DebugPrint(kTraceText, "kvi::DeviceAgent::WaitSameDevice");
    // The device waited for may be the spare of an earlier pass: it is replaced only once the
    // rescan found the dock again.
    std::unique_ptr<KvDevice> found;
    const Result r = WaitForDevice(*device, nullptr, 0, false, found);
    // Assigned after the wait, so `device`, which may be owned by `spare`, stays alive through it.
    // After a failed wait `found` is empty, and so is `spare`.
    spare = std::move(found);
    return r;
}

}  // namespace kvi
