#pragma once
// The one object through which the user interface works on docks: it scans for docks and reads
// their components' versions, programs, erases or dumps the components named by update items,
// resets them, and waits for a dock that restarts to come back. It owns no device and no
// programmer: the device manager prepares and releases a dock, the programmer manager supplies
// each component's programmer.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/DeviceFilter.h"
#include "core/CallbackDebug.h"
#include "core/CallbackRecord.h"
#include "core/ResultCodes.h"
#include "programmers/i2c/I2cCtrl.h"
#include "programmers/IspCtrl.h"
#include "programmers/IspItem.h"
#include "usb/DeviceList.h"

namespace kvi {

class KvDeviceManager;
class IspCtrlManager;

class IDeviceAgent {
public:
    virtual ~IDeviceAgent() = default;
    virtual void SetCallback(CallbackRecord* record) = 0;
    virtual void ClearCallback() = 0;
    virtual Result Scan(const DeviceFilter& filter, DeviceList& list) = 0;
    virtual void ReleaseDeviceList(DeviceList& list) = 0;
    virtual void FreeDevice(std::unique_ptr<KvDevice>& device) = 0;
    virtual Result GetBinFwVersion(const KvDevice* device, IspItem* item) = 0;
    virtual Result DumpFw(KvDevice* device, IspItem* items, int count, bool reset) = 0;
    virtual Result UpdateFw(KvDevice* device, IspItem* items, int count, bool reset) = 0;
    virtual Result EraseFw(KvDevice* device, IspItem* items, int count) = 0;
};

class DeviceAgent : public IDeviceAgent {
public:
    // Before a dock is taken for gone: the first wait, then the rounds of a rescan each.
    static constexpr uint32_t kRestartWaitMs = 3000;
    static constexpr int kRestartRounds = 20;
    static constexpr uint32_t kRestartRoundMs = 500;

    DeviceAgent();
    ~DeviceAgent() override = default;

    void SetCallback(CallbackRecord* record) override;
    void ClearCallback() override { SetCallback(nullptr); }
    Result Scan(const DeviceFilter& filter, DeviceList& list) override;
    void ReleaseDeviceList(DeviceList& list) override;
    void FreeDevice(std::unique_ptr<KvDevice>& device) override;
    Result GetBinFwVersion(const KvDevice* device, IspItem* item) override;
    Result DumpFw(KvDevice* device, IspItem* items, int count, bool reset) override;
    Result UpdateFw(KvDevice* device, IspItem* items, int count, bool reset) override;
    Result EraseFw(KvDevice* device, IspItem* items, int count) override;

    Result ScanByType(DeviceList& list, ComponentType type, bool useType);
    Result ReadComponentVersion(KvDevice* device, IspItem* item);
    Result ResetDevice(KvDevice* device, IspItem* items, int count);
    // The checks UpdateFw makes of the item's image before anything is erased or written (the
    // image's version read, and its programmer's CheckImage), on the prepared device, without the
    // Power Delivery question: kOk, or the code the update would end with.
    Result CheckFw(KvDevice* device, IspItem* item);
    // Every item's file judged by its programmer (IspCtrl::JudgeImageFile) on the scanned device
    // record, before any item is updated, without a request; then the items together, as the run
    // will write them (JudgeItemsTogether); then every item's write (IspCtrl::GuardOtherImages),
    // which reads the dock only where a write would land on a place that another component may
    // keep. Items without a file are passed over, as UpdateFw passes them. kOk, or the first
    // refusal (kNoController for an item without a programmer; an empty file or a folder said so,
    // see SayUnreadableFile), with the index of its item in `refused`. `names`: what the lines of
    // the items together call the items (see JudgeItemsTogether).
    Result JudgeImageFiles(const KvDevice* device, const std::vector<IspItem*>& items, int& refused,
                           const std::vector<std::string>& names = {});
    // The same of `count` items in a row.
    Result JudgeImageFiles(const KvDevice* device, IspItem* items, int count, int& refused);
    // The run as planned, before its first write: what each item writes in the hub's flash
    // (IspCtrl::ReachInHubFlash) is taken as lying where it lands. A later item is refused, in one
    // line that names both items ("item 2 (hb from host.bin)", or the item's name in `names`, as
    // the front end shows it), when it writes the same image as an earlier one (kSameImageTwice:
    // the same component's place in the hub's flash, or, outside it, the same chip:
    // IspCtrl::ChipIndexOf), or when its write would cover an earlier one's for another component
    // than those it writes itself (kOtherImageInPlace); where that earlier write lands on the place
    // the dock keeps for the later item's component alone (HubFlashWrite::componentsOwnPlace), the
    // earlier item is the one refused. A reach that hangs on an answer of the dock is asked for, on the prepared
    // device, only where it would meet another item's: a run whose items meet nothing sends
    // nothing. The items' files judged by JudgeImageFile, in the order the run updates them
    // ("item 1" the first); items without a file are passed over. kOk, or the refusal with the
    // index of its item in `refused`.
    Result JudgeItemsTogether(const KvDevice* device, const std::vector<const IspItem*>& items, int& refused,
                              const std::vector<std::string>& names = {});
    // The last part of JudgeImageFiles: each item's guard (GuardItem), in the run's order, what the
    // items before it write in the hub's flash (their settled reach, as JudgeItemsTogether plans
    // it) taken as lying there. Items without a file are passed over. kOk, or the first refusal
    // with the index of its item in `refused`.
    Result GuardOtherImages(const KvDevice* device, const std::vector<IspItem*>& items, int& refused);
    // After a check that passed (CheckFw) when the update it prepared will not follow: the item's
    // programmer undoes what the check left on the dock (IspCtrl::EndCheckWithoutUpdate), on the
    // device prepared without handing a shared flash to the hub.
    Result EndCheckWithoutUpdate(KvDevice* device, IspItem* item);
    // Waits for the dock to come back with the items' versions; on success `device` holds the new
    // record (the old one is deleted).
    Result WaitDeviceRestartAndValidate(std::unique_ptr<KvDevice>& device, const IspItem* items, int count);
    // Waits for the same dock to come back, whatever its versions; the record found goes to
    // `spare` (the spare held before is deleted), the old record is kept.
    Result WaitSameDevice(const KvDevice* device, std::unique_ptr<KvDevice>& spare);
    Result IspFlash(KvDevice* device, IspItem* items, int count, bool reset, bool dump);
    Result GetIspCtrl(const KvDevice* device, ComponentType type, IspCtrl*& programmer);

    // The raw I2C console of a component's programmer. Each prepares the device (without the Power
    // Delivery check; a preparation failure is returned as it is) and leaves it prepared. The
    // component type is the configuration's kind, the list's own argument, or the transfer's
    // leading field.
    Result GetI2cCtrl(const KvDevice* device, ComponentType type, I2cCtrl*& console);
    Result GetI2cConfig(const KvDevice* device, I2cConfig& config);
    Result SetI2cConfig(const KvDevice* device, const I2cConfig& config);
    Result ListI2cCommands(const KvDevice* device, ComponentType type, std::vector<I2cCommand>& list);
    Result SendI2cCmd(const KvDevice* device, I2cTransfer& transfer);

private:
    // The rescans of a restarted dock; `validate` also compares the items' versions.
    Result WaitForDevice(const KvDevice& device, const IspItem* items, int count, bool validate,
                         std::unique_ptr<KvDevice>& found);
    void ReadVersions(KvDevice& device);
    void ResetPass(KvDevice* device, IspItem* items, int count);
    // After a programmer refused the item's file: a file that is empty or a folder is said to be
    // so ("Image refused: "x.bin" is empty."), and refused with kImageTooShort or kFileOpenFailed
    // whatever the programmer's code; any other refusal is returned as it is.
    Result SayUnreadableFile(const IspItem& item, Result refusal);
    Result SecondPass(IspItem& item, const KvDevice*& device, std::unique_ptr<KvDevice>& spare, bool handOver);
    // Whether an item of the call writes into the hub's flash (IspCtrl::ReachInHubFlash, asking
    // nothing; an item whose reach cannot be told counts as one that does).
    bool WritesHubFlash(const KvDevice& device, const IspItem* items, int count);
    // One item's guard (IspCtrl::GuardOtherImages) and, where its programmer writes another chip's
    // image into the hub's flash (`reach`, as told without asking; null when it cannot be told),
    // the hub's firmware kept from it (GuardHubFirmware) unless an earlier item writes the hub's
    // image elsewhere (`earlier`), on the device prepared without handing a shared flash to the
    // hub; nothing sent where neither applies.
    Result GuardItem(const KvDevice& device, IspCtrl& programmer, IspItem& item, const HubFlashReach& earlier,
                     HubFlashReach* reach);
    // The item's writes into the hub's flash, settled where they hang on the dock's answer, judged by
    // the hub's programmer (IspCtrl::GuardHubFirmware).
    Result GuardHubFirmware(const KvDevice& device, IspCtrl& programmer, const IspItem& item, HubFlashReach& reach);
    // An unsettled reach asked for until it is sure: an answer that puts the write into the hub's
    // flash is taken at once (the reads that follow lose nothing), one that keeps it out only once
    // as many answers in a row say so as a place taken as free needs reads (kOtherImageReads): a
    // misread answer, or two, must not let the write erase what the guard keeps.
    Result SettleWhereSure(const KvDevice& device, IspCtrl& programmer, const IspItem& item, HubFlashReach& reach);
    // An earlier item writes the hub's own image where none of `reach` lands: the hub boots that.
    static bool HubImageWrittenBeside(const HubFlashReach& earlier, const HubFlashReach& reach);
    // ---- the items of a run together (DeviceAgentItemsMeet.cpp) ----
    struct PlannedItem;
    struct ItemsMeeting;
    // The items of a run and what the lines call them.
    struct RunItems {
        const std::vector<const IspItem*>& items;
        const std::vector<std::string>& names;
        // names[index], or "item 2 (hb from host.bin)" without one.
        std::string NameOf(int index) const;
    };
    // Every item with a file and its reach, asking nothing.
    Result PlanItems(const KvDevice& device, const std::vector<const IspItem*>& items, std::vector<PlannedItem>& planned,
                     int& refused);
    // The item planned at `later` against every one before it (the nearest first: its write is
    // what lies there when the later one writes).
    Result MeetEarlierItems(const KvDevice& device, const RunItems& run, std::vector<PlannedItem>& planned, size_t later,
                            int& refused);
    // The first meeting of `later`'s writes with `earlier`'s (see JudgeItemsTogether).
    static std::optional<ItemsMeeting> MeetingOf(const PlannedItem& earlier, const IspItem& earlierItem,
                                                 const PlannedItem& later, const IspItem& laterItem);
    // An unsettled reach asked for, on the prepared device.
    Result SettleReach(const KvDevice& device, const IspItem& item, PlannedItem& planned);
    // "Check ... failed." after the item's refusal; `refusal` returned.
    Result ItemRefused(const IspItem& item, Result refusal);
    // The line of a meeting; the index of the item refused.
    int SayItemsMeet(const RunItems& run, const PlannedItem& earlier, const PlannedItem& later,
                     const ItemsMeeting& meeting);

    CallbackRecord* m_client = nullptr;
    CallbackDebug m_debug;
    KvDeviceManager* m_devices;
    IspCtrlManager* m_programmers;
};

}  // namespace kvi
