#pragma once
// The programmer of every component whose image lives in the hub's own SPI flash: the hub
// firmware and, on the larger chips, the Power Delivery, host-bridge (Dev) and card-reader images.
// It reads an image's version, dumps and erases a component's region, resets the hub and updates.
//
// Updates of chip series 4 and 5, and of any hub whose item asks for the newer path (modes 5 and
// 8), go through the hub flash programmer: the image parser loads and patches the image, then
// UpdateFw plans the banks to write, erases, blank-checks, programs and verifies each. Every other
// update takes the older chips' road: the engine describes the image, matches it with the hub and
// writes it through its flash flows (KvHubCtrlOlder.cpp). The slave hub behind the I2C bridge is
// updated in modes 6 and 7 (KvHubCtrlSlave.cpp).
//
// The hub addressed is the engine's current hub: the caller selects the device's hub first.
//
// Every byte an update writes is judged before the first request to the hub, and each refusal
// says in one line what is wrong with the file: an image of no bytes, a header of another
// component or a damaged one, a header size of 0 or larger than the component's region, an image
// for another chip, a file cut short of the size its header declares, and a file that holds its
// whole bank image without that image's own checksum (damaged on its way) are refused; no erase
// reaches past the region of the bank being written. A file shorter than a bank image of fixed
// size cannot be judged; it is written padded with 0xFF, and the log says so. After the bank
// image a road writes only padding, the second bank image of a two-image file (judged as the
// first) and, on the older road of kind 11, a whole host-bridge image; other bytes there are
// refused, or left out with a line where the road writes the bank image alone. Of a hub's own
// two-image file both banks get the first image, which the log says. The older road writes hub
// images only: a file of another component is refused there. An erase of a component erases its
// own banks, never the whole chip.
// Progress and messages go through the callback record (the programmer gets a copy of it).
//
// It is also the hub's raw I2C console (kvi::I2cCtrl): the hub's I2C master settings, which live in
// two hub registers, and any vendor request sent as it is.
//
// Before its first erase an update reads every place of the flash its write would land on that
// another component may keep (HubFlashPlaces.h), and is refused when it would cover that
// component's image.
//
// Files: KvHubCtrl.cpp (dispatch, version, reset, flash helpers), KvHubCtrlRegions.cpp (dump and
// erase), KvHubCtrlUpdate.cpp (the update, its plan and the bank choice), KvHubCtrlCheck.cpp (the
// checks before an erase, the mode's among them), KvHubCtrlKeptImages.cpp (what lies where a
// write lands), KvHubCtrlRefusals.cpp (the judgement of a file and its lines), KvHubCtrlOlder.cpp
// (the older road), KvHubCtrlSlave.cpp (the slave hub), KvHubCtrlI2c.cpp (the I2C console).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/ResultCodes.h"
#include "engine/KvBinInfo.h"
#include "programmers/hub/HubFlashPlaces.h"
#include "programmers/hub/HubFlashProgramer.h"
#include "programmers/hub/HubImageFormat.h"
#include "programmers/hub/PlaceReads.h"
#include "programmers/i2c/I2cCtrl.h"
#include "programmers/IspCtrl.h"
#include "programmers/IspItem.h"
#include "usb/KvDevice.h"

namespace kvi {

// What one step of an update does to a bank.
enum class UpdateTargetKind : int32_t {
    WriteBankA = 1,
    WriteBankB = 2,
    CopyBankAToB = 4,  // bank A's image is copied into bank B (before bank A is rewritten)
};

struct UpdateTarget {
    uint32_t address = 0;
    UpdateTargetKind kind = UpdateTargetKind::WriteBankA;
    bool operator==(const UpdateTarget&) const = default;
};
using UpdatePlan = std::vector<UpdateTarget>;

// The bank choice of QueryUpdateBank (and the resolved item mode of the plan).
enum : int32_t {
    kChooseBankA = 1,
    kChooseBankB = 2,
    kChooseBothBanks = 3,
    kChooseCopyThenBankA = 4,
};

class KvHubCtrl : public IspCtrl, public I2cCtrl {
public:
    // Item modes this programmer reads.
    static constexpr int32_t kModeAuto = 0;
    static constexpr int32_t kModeBankA = 1;
    static constexpr int32_t kModeBankB = 2;
    static constexpr int32_t kModeBothBanks = 3;
    static constexpr int32_t kModeAsGiven = 5;
    static constexpr int32_t kModeSlave = 6;
    static constexpr int32_t kModeSlaveHub = 7;
    static constexpr int32_t kModeNewerBankA = 8;
    // What the blank check after an erase reads: the last KB of the range.
    static constexpr uint32_t kBlankCheckLength = 1024;

    KvHubCtrl();
    ~KvHubCtrl() override;

    // Loads the item's image (checked against the board) and writes its version into the item.
    Result GetBinFwVersion(const KvDevice* device, IspItem* item) override;
    // Reads the component's region of the item's mode (1 bank A, 2 bank B, 3 both banks) into the
    // item's buffer and, when the item has a path, writes it to that file (modes 1 and 2: the
    // bank image's own length).
    Result DumpFlash(const KvDevice* device, IspItem* item) override;
    // Erases the component's banks of the item's mode (1 bank A, 2 bank B, 0, 3 and 5 every bank
    // the component has) and checks that the last KB of each reads 0xFF.
    Result EraseFlash(const KvDevice* device, IspItem* item) override;
    // Updates the component from the item's image: kDoneResetDue on success (the hub runs the new
    // image after a reset).
    Result Isp(const KvDevice* device, IspItem* item) override;
    // The hub drops off the bus and attaches again, running what its flash holds.
    Result Reset(const KvDevice* device, IspItem* item) override;
    // Every refusal of Isp that comes before the flash is touched, on the item's image: the load
    // and the match with the board (with the bonding question where the road asks it), a cut
    // image, a size the banks cannot take, and the engine's refusals on the older road. It sends
    // only what identifies the hub (the older road's match) and what GuardOtherImages reads;
    // nothing is erased or written. The item's mode is judged first (JudgeMode), then, in Isp's
    // order, GuardOtherImages before the road's own check: the older road's match leaves the hub in
    // ISP mode only once nothing is refused. In the slave-hub modes the file is judged as their update judges it, and nothing
    // is sent.
    Result CheckImage(const KvDevice* device, IspItem* item) override;
    // The older road's check leaves the hub in the ISP mode its match entered, for the erase that
    // follows: without that erase the hub goes back to its firmware. The other roads' checks leave
    // nothing.
    Result EndCheckWithoutUpdate(const KvDevice* device, IspItem* item) override;
    // CheckImage's judgement of the file and the mode alone, without the older road's match with
    // the hub and GuardOtherImages (the parts that send requests): the mode, the newer path's
    // load, patch and slices, the older road's description and JudgeOlderFile.
    Result JudgeImageFile(const KvDevice* device, IspItem* item) override;
    // Before anything is erased: where the item's write would land on a place of the flash that
    // another component may keep (on series 3 the window of the hub's bank B, which the host-bridge
    // image behind the hub's own and a Power Delivery controller that shares the flash meet), the
    // place is read, and the item is refused (kOtherImageInPlace, said) when a valid image of a
    // component its file does not carry lies there, or when the place is that of a controller
    // that shares the flash. A hub file that carries a host-bridge image after the hub's writes
    // both, so both are its own. Mode 0 counts every bank the hub's choice may take. It sends
    // nothing when the write reaches no such place; otherwise the hub leaves ISP mode after the
    // reads. It reads the flash as it is: an earlier item's write there is the judgement of the
    // run's items together (DeviceAgent::JudgeItemsTogether).
    Result GuardOtherImages(const KvDevice* device, IspItem* item) override;
    // Another chip's writes into this hub's flash: where one meets a bank of the hub's firmware
    // that holds a valid image, the hub's other banks are read, and the write is refused
    // (kOtherImageInPlace, said, with what to do first) when none of them holds one: the hub would
    // boot no firmware. Where one does, the line says which image the write replaces and which the
    // hub keeps. Read as the guard reads (kOtherImageReads), in ISP mode, which it leaves.
    Result GuardHubFirmware(const KvDevice& device, const HubFlashReach& writes) override;
    // The item's write, as its file and mode take it (ReachOf, without a request), meets a place
    // of another component (or its file cannot be judged, which GuardOtherImages then refuses).
    bool MayWriteWhereOthersKeep(const KvDevice& device, const IspItem& item) override;
    // One range an update writes: the component whose image goes there, and what the line names
    // as writing elsewhere should the range cover another component's image.
    struct WriteReach {
        FlashRegion region;
        ComponentType component = ComponentType::None;
        const char* elsewhere = "";
    };
    // Where the item's update writes, judged from its file, mode and the settings without a
    // request, by the plan that the update itself follows: the steps of the newer path's plan, or
    // the banks the older road's writers take for the mode; where the hub's answer chooses the
    // banks (mode 0, or the older road's bank codes), every bank that answer may name. A file the
    // update refuses fails here too, with the same refusal.
    Result ReachOf(const KvDevice& device, const IspItem& item, std::vector<WriteReach>& reach);
    // ReachOf's ranges and their components, for the judgement of a run's items together; the
    // slave-hub modes write the slave hub's own flash, nothing of this one. Nothing is asked.
    Result ReachInHubFlash(const KvDevice& device, const IspItem& item, bool ask, HubFlashReach& reach) override;
    // The slave-hub modes write the slave hub behind the I2C bridge (1); every other mode this hub.
    int ChipIndexOf(const IspItem& item) const override {
        return item.Mode == kModeSlave || item.Mode == kModeSlaveHub ? 1 : 0;
    }
    // What the item's mode asks, judged with the settings before any request: modes 0, 1, 5, 6, 7
    // and 8 are taken; modes 2 and 3 where the hub keeps two banks (and, where the flash
    // programmer writes, with "FWRecovery" set); any other is refused (kModeNotTaken), said.
    Result JudgeMode(const KvDevice& device, const IspItem& item);
    // Whether a write of the item's mode takes what follows the file's bank image (padding, or
    // the second bank image of a file of two): mode 5 alone; every other mode writes the bank
    // image alone.
    static bool WritesFileAsGiven(int32_t mode) { return mode == kModeAsGiven; }
    // The one rule of the modes a hub's update takes, which JudgeMode says and the plans follow.
    enum class ModeRule { Taken, OneBank, NeedsRecovery, NoMode };
    static ModeRule RuleOfMode(const KvDevice& device, const IspItem& item);

    // The newer path: a local copy of the item (mode 8 as mode 1, every alteration), loaded,
    // patched and written by UpdateFw.
    Result IspNormalHub(const KvDevice* device, const IspItem* item);
    // Writes the item's loaded (and patched) image to the banks its mode asks for.
    Result UpdateFw(const KvDevice* device, const IspItem* item);
    // The banks to write for the item's mode; QueryUpdateBank chooses in mode 0 when `askHub`,
    // which needs ISP mode (and the programmer); without it, mode 0 plans every bank the choice
    // may take.
    Result PlanUpdateTargets(const KvDevice* device, const IspItem* item, UpdatePlan& plan, bool askHub = true);
    // Which bank an automatic update writes, by the banks' validity and versions: kChooseBankA
    // (bank A invalid, or both valid and bank B not older), kChooseBankB (only bank B invalid, or
    // older), kChooseBothBanks (neither valid); on series 2 bank B becomes kChooseCopyThenBankA.
    // A failure code when a bank cannot be read.
    Result QueryUpdateBank(const KvDevice* device, const IspItem* item);
    // The version of the valid image in one bank of `type`; nothing when the bank holds none (tag,
    // header check byte on series 4 and 5, size and checksum). A failure code when it cannot be
    // read.
    Result ReadBankVersion(const KvDevice& device, ComponentType type, FlashBank bank,
                           std::optional<uint16_t>& version);
    // The same of the image of `type` whose bank starts at `base` (a place another component may
    // share), read as often as `rule` asks (PlaceReads.h); `family`, when given, gets the hub
    // family its chip tags name where a valid image lies there.
    Result ReadImageVersionAt(const KvDevice& device, ComponentType type, uint32_t base,
                              std::optional<uint16_t>& version, const ReadRule& rule, int32_t* family = nullptr);

    // Every 4 KB sector the range touches; an empty range fails (it never means the whole chip).
    Result EraseRange(uint32_t address, uint32_t length);
    Result ReadFlash(uint32_t address, uint8_t* buffer, uint32_t length);
    // Reads the range back: it must equal `reference`, or read 0xFF without one (kDataMismatch).
    Result CompareFlashData(uint32_t address, const uint8_t* reference, uint32_t length);

    // ---- The I2C console (KvHubCtrlI2c.cpp) ----
    // Every operation needs a hub with an I2C master (vendor-string character 13), else
    // kNotSupported; the settings' registers exist on chip series 3 and 5 only (kNoController).
    // Reads the slave address and speed registers and keeps them as the current configuration.
    Result GetI2cConfig(const KvDevice* device, I2cConfig& out) override;
    // Appends the hub's four commands.
    Result ListCommands(const KvDevice* device, std::vector<I2cCommand>& list) override;
    // Writes the settings that the current configuration's field mask allows and that differ.
    Result SetI2cConfig(const KvDevice* device, const I2cConfig& config) override;
    // Sends the transfer's request as it is (kFail when its buffer cannot hold wLength bytes).
    Result SendCmd(const KvDevice* device, I2cTransfer& transfer) override;
    Result ReadSlaveAddress(const KvDevice* device, uint8_t* address);
    Result WriteSlaveAddress(const KvDevice* device, const uint8_t* address);
    // The speed index (0 "100K Hz", 1 "400K Hz", 2 "1M Hz").
    Result ReadBaudRate(const KvDevice* device, uint8_t* speedIndex);
    Result WriteBaudRate(const KvDevice* device, const uint8_t* speedIndex);
    // Series 5's speed register: 0xF0, 0x3C, 0x18 for indexes 0, 1, 2 (0xF0 above 2); any other
    // value reads as index 0.
    static uint8_t SpeedRegisterValue(uint8_t speedIndex);
    static uint8_t SpeedIndexOf(uint8_t registerValue);

    // Mode 6: the slave hub behind the I2C bridge gets the item's bank image in its flash (the
    // versioned flash table's record 28 describes its part), erased before and read back after.
    Result IspSlave(const IspItem* item);
    // Mode 7: the slave hub updated through the newer path (UpdateFw).
    Result IspSlaveHub(const KvDevice* device, const IspItem* item);
    // The older chips' road: the image described and matched by the engine, then written by the
    // writers below; the hub leaves ISP mode afterwards.
    Result IspOlderHub(const KvDevice* device, IspItem* item);
    // The older-chip writers: kDoneResetDue, or kHubWriteFailed when an engine flow failed.
    // The item's image into the banks of its mode (1 bank 0, 2 bank 1, 3 both; else
    // kHubBlockCheckFailed).
    Result WriteImageBanks(int hub, int kind, IspItem& item);
    // A 24 KB image of kind 7 or 9 by the bank code: 1 both banks, 2 bank 0, 4 bank 0 after the
    // running bank 0 was copied into bank 1; any other code writes nothing.
    Result WriteSpiImage(int hub, int kind, std::vector<uint8_t> image, int code);
    // Kind 11's XROM banks by the low nibble of the code: 1 both, 2 bank 0, 4 bank 1.
    Result WriteXromBanks(int hub, int kind, std::vector<uint8_t> image, int code);
    // The host-bridge image: into bank 1 without `byCode`, else by the high nibble of the code:
    // 0x10 banks 2 and 3, 0x20 bank 2, 0x40 bank 3.
    Result WriteHostRegionBanks(int hub, std::span<const uint8_t> data, int code, bool byCode);

    // The flash programmer of the current operation; null before the first one.
    HubFlashProgramer* Programer() const { return m_programmer.get(); }

private:
    // One step of an update: a target and the bytes of the item's image it writes.
    struct UpdateStep {
        UpdateTarget target;
        uint32_t offset = 0;
        uint32_t length = 0;
    };

    // Mode 6's loaded image: its bank image's `length` (a short file padded and sealed).
    Result SealSlaveImage(IspItem& local, uint32_t& length);
    // Mode 7's local copy of the item, loaded, patched and judged as UpdateFw writes it.
    Result LoadSlaveHubImage(const KvDevice& device, const IspItem& item, IspItem& local);
    // What the slave-hub modes refuse before their first request: the file alone.
    Result CheckSlaveImage(const KvDevice& device, const IspItem& item);
    // The bridge check: a slave hub answers behind the I2C bridge (kNoController, said, when none).
    Result FindSlaveHub();
    // The parser's load of the item's file (checked against `device` where one is given), then,
    // before anything patches the image, that the file holds the bank image its header declares
    // and the file's own checksum. Every refusal says why.
    Result LoadImage(const KvDevice* device, IspItem& item);
    // The bank image's size comes from its header: the board's flag, or without a board the
    // image's family.
    static bool BoardOrFamilySizedByHeader(const KvDevice* device, const IspItem& item);
    // The newer path's local copy of the item (mode 8 as mode 1, every alteration), loaded and
    // patched.
    Result LoadNewerImage(const KvDevice& device, const IspItem& item, IspItem& local);
    static bool TakesNewerPath(const KvDevice& device, const IspItem& item);
    Result CheckNewerImage(const KvDevice& device, const IspItem& item);
    Result CheckOlderImage(const KvDevice& device, const IspItem& item);
    // The older road's first steps: the file loaded into the controller's buffer and described
    // by the engine, judged (JudgeOlderFile), then matched with the hub.
    Result DescribeOlderImage(const IspItem& item, int hub, KvBinInfo& info);
    // Its steps before the match: the file loaded, described and judged.
    Result DescribeOlderFile(const IspItem& item, KvBinInfo& info);
    // What the described file alone tells, before any request: refused when it is cut short or
    // damaged (the checksum of its bank image fails), or when what follows its bank image is not
    // a host-bridge image that the road writes.
    Result JudgeOlderFile(std::span<const uint8_t> file, const KvBinInfo& info);
    // The engine's match of the image with the hub; a refusal takes the hub out of the ISP mode
    // that identifying it entered.
    Result MatchOlderImage(int hub, const KvBinInfo& info);
    // A refusal after the match, before anything was erased: the hub leaves ISP mode (or the line
    // asks for the dock to be re-plugged); `refusal` returned.
    Result LeaveIspModeRefused(int hub, Result refusal);
    Result CheckOlderWrite(const KvDevice& device, const IspItem& item, int h, const KvBinInfo& info);
    // Says what of the loaded file the older road writes padded and sealed anew, and leaves out.
    void NoteOlderWrite(const KvBinInfo& info);
    // Kind 11 on a hub whose vendor string names its banks: the XROM banks and the host tail.
    static bool WritesXromBanks(const KvDevice& device, int kind);
    // The older road's generic case's local copy of the item, loaded and stamped by the parser
    // (after DescribeOlderImage, which checked the file).
    Result LoadOlderImage(const KvDevice& device, const IspItem& item, IspItem& local);
    // The older road's generic case: the image loaded and stamped by the parser, written by
    // WriteImageBanks, its host-bridge tail after it.
    Result IspImageBanks(const KvDevice* device, const IspItem* item, int hub, const KvBinInfo& info);
    // The item mode the older road writes: mode 0 chosen by the banks.
    Result ResolveOlderMode(const KvDevice& device, int hub, int32_t& mode);
    // The modes the older road writes for the item's `mode`: mode 0 chosen by the banks, the hub
    // asked (`hub`), or without it every mode the choice may give.
    static std::vector<int32_t> OlderModes(const KvDevice& device, std::optional<int> hub, int32_t mode);
    // The banks the older road's writers take: the engine's hub banks (0 and 1) of an item mode, of
    // a 24 KB image's bank code (with the running bank 0 copied into bank 1 first) and of kind 11's
    // XROM code, and the host-bridge banks of that code's high nibble (bank 1 behind the hub's
    // image without a code, 2 and 3 the host bridge's own). Nothing for a code or mode that names
    // none.
    struct OlderBanks {
        std::vector<int> hub;
        bool copyFirst = false;
    };
    static std::vector<int> ImageBanksOf(int32_t mode);
    static OlderBanks SpiBanksOf(int code);
    static std::vector<int> XromBanksOf(int code);
    static std::vector<int> HostBanksOf(int code, bool byCode);
    // The bank codes the hub's answer may give for an item of `mode` (mode 1 names its own).
    static std::vector<int> SpiCodes(int32_t mode);
    static std::vector<int> XromCodes(int32_t mode);
    // Where the engine's hub bank and host-bridge bank `bank` start in the hub's flash.
    static uint32_t HubBankAddress(const HubChipProfile& profile, int bank);
    static uint32_t HostBankAddress(const HubChipProfile& profile, int bank);
    // Leaves ISP mode, waits for kinds 7, 9 and 11 and sends the phase notice.
    void FinishOlderWrite(int hub, int kind);
    // A writer's end: the percent at 100 (also after a failure with `always`) and the pause.
    Result FinishWriter(Result result, bool pause, bool always = false);

    // The component's display name for messages ("" for a type without one).
    static const char* ComponentName(ComponentType type);
    // Enters ISP mode, identifies the flash part and makes the operation's programmer for
    // `device` with a copy of the callback record, in ISP mode with the part's opcode. On any
    // failure the hub has left ISP mode again and there is no programmer; a part the flash table
    // does not know (HubFlashProgramer::Create) is said, with the IDs it answered
    // (kProgrammerCreateFailed, m_partUnknown).
    Result CreateProgramer(const KvDevice& device);
    Result LeaveIspMode(const char* function);
    // The image slices an update writes: one of the bank image's length, or, for a mode 5 file
    // that holds both bank images of a dual-bank component, one per bank.
    Result WriteSlices(const KvDevice& device, const IspItem& item, std::vector<FlashRegion>& slices);
    // The second bank image of a mode 5 file larger than its region, judged as the first was.
    Result JudgeSecondImage(const KvDevice& device, const IspItem& item, uint32_t imageSize);
    // What the bytes after a lone image's region are, for the line that refuses them: padding, a
    // second bank image of `type`, or no image of it.
    static std::string WhatFollowsALoneImage(std::span<const uint8_t> tail, ComponentType type, int32_t series);
    // Series 3 without "FWRecovery" keeps one host-bridge image, right behind the hub's bank A.
    static bool HostBridgeBehindHub(const HubChipProfile& profile, ComponentType type);
    // ---- what lies where a write lands (KvHubCtrlKeptImages.cpp) ----
    // What writes elsewhere, as a refusal of a write that would cover another image names it.
    static constexpr const char* kHubBankAAlone = "mode 1 or 8 writes the hub's image into its bank A alone";
    static constexpr const char* kHostBanksOfItsOwn =
        "with \"FWRecovery\" set, a host-bridge image goes into banks of its own (0x20000 and 0x30000)";
    static constexpr const char* kHubImageAlone =
        "mode 8 writes the hub's image alone, leaving the host-bridge image that follows it out";
    static constexpr const char* kNoOtherPlace =
        "this component's banks lie where this hub's layout puts them, and no mode writes its image elsewhere";
    // The same advice in the terms of the tool's dialog, whose user sets no item modes.
    static constexpr const char* kDialogHubBankAAlone =
        "with \"HubRecovery\" set to 0 in the dialog's settings file, the hub's image goes into its bank A alone";
    static constexpr const char* kDialogHubImageAlone =
        "a file of the hub's image alone, without the host-bridge image that follows it, leaves this place as it is";
    // The advice of a write of `type`'s image that would cover another component's image.
    static const char* ElsewhereFor(ComponentType type);
    // "Nothing was written; <advice>.", the advice in the terms of the front end that runs.
    void SayNothingWritten(const char* advice);
    Result NewerReach(const KvDevice& device, const IspItem& item, std::vector<WriteReach>& reach);
    Result OlderReach(const KvDevice& device, const IspItem& item, std::vector<WriteReach>& reach);
    // The places of other components than those `reach` writes that it meets, each with the
    // first write that meets it.
    static std::vector<std::pair<WriteReach, KeptPlace>> PlacesMet(const KvDevice& device,
                                                                   const std::vector<WriteReach>& reach);
    // A write that meets the place of a Power Delivery controller: refused when the hub's bridge
    // says the controller shares the flash (or cannot say).
    Result GuardControllerPlace(const WriteReach& write);
    void SayControllerPlaceRefused(const WriteReach& write);
    // Reads the places met and refuses the first that holds a valid image, in ISP mode, which it
    // leaves afterwards whatever it found.
    Result GuardKeptImages(const KvDevice& device, const std::vector<std::pair<WriteReach, KeptPlace>>& met);
    // ISP mode and the operation's programmer for the guard's reads, the entry tried again after a
    // failure; after the last the hub is sent back to its firmware and the line names `write`.
    Result EnterIspModeForReads(const KvDevice& device, const WriteReach& write);
    // One place met: refused when it holds a valid image of its owner (the controller's own format
    // at a controller's place), said as what it is, or when it cannot be read or its reads never
    // agree.
    Result GuardPlace(const KvDevice& device, const WriteReach& write, const KeptPlace& place);
    // The refusal of a write of `write` where what lies at `place` (where `image` may lie) cannot be
    // told: a read failed (`r`), or the reads never agreed (kFlashReadFailed). `r` returned.
    Result SayPlaceNotTold(const FlashRegion& write, const FlashRegion& place, const char* image, Result r);
    // ---- the hub's firmware kept from another chip's write (KvHubCtrlHubFirmware.cpp) ----
    // What the lines advise where another chip's write would leave the hub without firmware.
    static constexpr const char* kHubImageIntoBankAFirst =
        "write the hub's image into its bank A first: hub:8= before pd= in one run";
    static constexpr const char* kDialogHubImageIntoBankAFirst =
        "put a hub row before the Power Delivery row in \"IspItems\", with \"HubRecovery\" set to 0, so that the "
        "hub's image goes into its bank A first";
    // The hub's banks that `write` meets (`met`) and the others, as addresses of their starts.
    struct HubBanks {
        std::vector<uint32_t> met;
        std::vector<uint32_t> others;
    };
    static HubBanks HubBanksAround(const HubChipProfile& profile, const FlashRegion& write);
    // In ISP mode: refused when a bank `write` meets holds a valid hub image and no other does.
    Result JudgeHubBanks(const KvDevice& device, const FlashRegion& write, const HubBanks& banks);
    // The version of the valid image of this hub's firmware (of its chip's family) among the banks
    // at `bases`, the first that holds one; a failure (said, as a write of `write` refused) when
    // one cannot be told.
    Result FirstValidHubImage(const KvDevice& device, const FlashRegion& write, const std::vector<uint32_t>& bases,
                              std::optional<std::pair<uint32_t, uint16_t>>& found);
    // What one read of the controller's place brought: its first 256 bytes and, where they carry
    // the controller's signature, the whole image that signature declares.
    using ControllerContents = std::vector<uint8_t>;
    // The version of a valid controller image (signature and checksum) at `base`, as kOtherImageReads
    // reads it; nothing when there is none.
    Result ReadControllerVersionAt(uint32_t base, std::optional<uint16_t>& version);
    // The older road writes a host-bridge image after a kind 11 hub image behind the hub's own
    // (its bank B window) in mode 1, where the hub's vendor string names no banks of its own.
    static bool HostTailBehindHub(const KvDevice& device, int kind, int32_t mode);
    // ---- the judgement of a file, and the line that says why it is refused (KvHubCtrlRefusals.cpp) ----
    // What the lines call the image a file holds first.
    static constexpr const char* kBankImage = "bank image";
    // The second bank image of a mode 5 file, as the lines call it and as they name its fields.
    static constexpr const char* kSecondImage = "second bank image";
    static constexpr const char* kSecondImageOwner = "its second bank image's";
    // One line for a bank header that names another component than `type` or whose check byte is
    // damaged (`r`), of the image `whose` names ("its", kSecondImageOwner); false when it says
    // nothing. The image holds a whole header.
    bool SayHeaderRefused(std::span<const uint8_t> image, ComponentType type, const char* whose, Result r);
    // The one rule for a cut file, on every road: where the header gives the bank image's size
    // (`sizedByHeader`), the file must hold it whole, since a cut file padded to that size and
    // sealed with a new checksum would be a bank that boots with half its code. kImageTooShort,
    // said why, when it does not.
    Result RequireWholeImage(bool sizedByHeader, uint32_t fileLength, uint32_t imageSize);
    // After the parser refused to load the item's file: one line that names what is wrong with it
    // (its length, bank tag, header check byte, declared size, chip or bonding); `r` returned.
    Result SayWhyLoadRefused(const KvDevice* device, const IspItem& item, Result r);
    // A header's declared bank image of `size` bytes, of the image `whose` names ("its",
    // kSecondImageOwner): refused (kImageTooLarge, said) when it is 0 or more than `limit`, the
    // size of what must hold it (`holder`: "Hub region of this hub", "bank of its hub").
    Result RefuseDeclaredSize(const char* whose, uint32_t size, uint32_t limit, const std::string& holder);
    // The bytes after a file's `image` of `imageSize` bytes, refused with `code`: the line shows
    // their first bytes and says `why`.
    Result RefuseTail(std::span<const uint8_t> tail, const char* image, uint32_t imageSize, Result code,
                      const char* why);
    // Bytes after an image are written only when they are 0xFF padding.
    Result RequirePadding(std::span<const uint8_t> tail, const char* image, uint32_t imageSize);
    // A road that writes only the bank image says so when the file holds more than padding after it.
    void NoteIgnoredTail(std::span<const uint8_t> tail, uint32_t imageSize);
    // What follows a kind-11 hub image of `imageSize` bytes, which the older road writes into the
    // host-bridge region: nothing, or a whole host-bridge image (its header, tag "HOST", the size
    // it declares held whole, its own checksum, no more than the region, 0xFF after it).
    Result JudgeHostImage(std::span<const uint8_t> tail, uint32_t imageSize);
    static bool IsPadding(std::span<const uint8_t> bytes);
    // The bytes of `file` after its first `imageSize` bytes; none when it holds no more.
    static std::span<const uint8_t> TailAfter(std::span<const uint8_t> file, uint32_t imageSize);
    Result BuildSteps(const KvDevice& device, const IspItem& item, std::vector<UpdateStep>& steps);
    // The steps an update of the loaded item writes: its slices placed by its plan (asking the
    // hub's bank choice in mode 0 with `askHub`, which needs ISP mode). BuildSteps writes by it, and
    // ReachOf tells from it, without asking, where the update lands.
    Result PlanSteps(const KvDevice& device, const IspItem& item, bool askHub, std::vector<UpdateStep>& steps);
    // The steps of a plan: each target gets the first slice, or a two-slice file each bank its own.
    static std::vector<UpdateStep> StepsOf(const HubChipProfile& profile, ComponentType type,
                                           const std::vector<FlashRegion>& slices, const UpdatePlan& plan);
    Result WriteStep(const KvDevice& device, const IspItem& item, const UpdateStep& step);
    Result CopyBankAToB(const KvDevice& device, ComponentType type, uint32_t target);
    // Erase, blank check, program and verify of `length` bytes at `address`.
    Result EraseProgramVerify(ComponentType type, uint32_t address, const uint8_t* data, uint32_t length);
    Result ResolveMode(const KvDevice& device, const IspItem& item, int32_t& mode, bool askHub);
    // The length of the image in a bank, from its header where the profile says so; nothing when
    // the header gives no usable length.
    std::optional<uint32_t> BankImageLength(const KvDevice& device, ComponentType type, const uint8_t* header);
    // What one read of a bank brought: its header fields (from offset 250) and, when they name the
    // component with a size it can hold, its bank image.
    struct BankContents {
        std::array<uint8_t, HubImageFormat::kHeaderFieldsLength> fields{};
        std::vector<uint8_t> image;
        bool operator==(const BankContents&) const = default;
    };
    Result ReadBankContents(const KvDevice& device, ComponentType type, uint32_t base, BankContents& contents);
    static std::optional<uint16_t> ValidBankVersion(const KvDevice& device, ComponentType type,
                                                    const BankContents& contents);

    std::unique_ptr<HubFlashProgramer> m_programmer;
    // The last CreateProgramer found a flash part the flash table does not know (and said so):
    // trying again finds the same.
    bool m_partUnknown = false;
};

}  // namespace kvi
