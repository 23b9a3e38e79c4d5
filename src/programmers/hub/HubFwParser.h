#pragma once
// The hub image parser of the newer hub path: loads a hub image into an update item (padded with
// 0xFF to its bank image's size), checks its header and that its chip fits the board (asking the
// user when only the IC bonding differs and "BondingOptionAllPackages" allows it), and patches it
// for this dock: container ID, chip identification and date, option byte and checksum.
//
// "Device" is the board the image is meant for; several operations also work without one, from
// the image alone. Results with the top bit set are failure codes; GetFwVersion and GetFwSize
// return their value otherwise.
//
// Sizes are checked before anything is written: an empty file, a header whose size byte is 0
// (where the size comes from the header) and a bank image larger than the component's region on
// the board are refused by Load and by every size query.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/HubIniSetting.h"
#include "core/ResultCodes.h"
#include "core/Singleton.h"
#include "engine/IcBonding.h"
#include "programmers/hub/HubImageFormat.h"
#include "programmers/IFwParser.h"
#include "programmers/IspItem.h"
#include "usb/KvDevice.h"

namespace kvi {

class HubFwParser : public IFwParser, public Singleton<HubFwParser> {
    friend class Singleton<HubFwParser>;

public:
    // The bonding class of a series 2 chip revision that has no entry in the matrix.
    static constexpr int kBondingClassNone = IcBondingMatrix::kClassCount;
    // The bytes of an image's file that GetBankSize and GetChipType read when no image is loaded.
    static constexpr uint32_t kHeadLength = 512;

    virtual ~HubFwParser() = default;
    HubFwParser(const HubFwParser&) = delete;
    HubFwParser& operator=(const HubFwParser&) = delete;

    // Not invoked by the update flows: loads every item, patches it and writes the flash image of
    // all of them (each at its bank A and, on a dual-bank board, bank B address, 0xFF between) to
    // "KV<model>_<device kind>_<version>.rom". A failing item, or images that would overlap,
    // produce no file; the first failure is returned.
    Result MakeRom(const KvDevice* device, std::span<IspItem> items, std::string& fileName) override;
    // Reads the item's file into a new buffer of the bank image's size (at least the file's
    // length), 0xFF beyond the file, then CheckAgainstDevice; the header (tag and check byte) is
    // checked before the size it declares. kFail without an item or path. A load that fails
    // before the file is read whole leaves the item without an image; a refused header or size
    // and a failed check leave the file's bytes in place, so the caller can say what is wrong.
    Result Load(const KvDevice* device, IspItem* item) override;
    // The u16 at 270, from the loaded image or else from the file.
    Result GetFwVersion(const KvDevice* device, const IspItem* item) override;
    // The bank image's size: the profile's image size on a board without the size-in-header flag,
    // the family's fixed size for a hub image without a board, else the header's size byte x 1024.
    Result GetFwSize(const KvDevice* device, const IspItem* item) override;
    // The bank tag must be the component's; families 4 and 5 also check the header check byte.
    Result CheckHeader(const KvDevice* device, const IspItem* item) override;
    // Applies the item's alteration flags in order (container ID, stamp, option byte, checksum);
    // then, for a mode 5 hub file holding both banks on a dual-bank board, copies the patched
    // first bank image over the second.
    Result AlterFwContent(const KvDevice* device, IspItem* item) override;

    Result GetFwSizeFromHeader(const IspItem* item);
    Result ReadFwVersionFromFile(const IspItem* item);
    // The device record the image describes (its string block as static string, its bonding as
    // dynamic character 9); null when the image cannot describe one.
    std::unique_ptr<KvDevice> HubInfoFromImage(const IspItem* item);
    // The board's chip series, or without a board the family of the image's chip tag (7: none).
    int32_t GetChipType(const KvDevice* device, const IspItem* item);
    // A hub image's fixed bank size by its family; nullopt in `fixedSize` when the header gives it.
    // kImageInvalid for an image of no known family.
    Result GetBankSize(const IspItem* item, std::optional<uint32_t>& fixedSize);
    // CheckHeader, then for a hub image on a board (not in the slave-hub modes 6 and 7) the chip
    // and IC-bonding match.
    Result CheckAgainstDevice(const KvDevice* device, const IspItem* item);
    Result NewContainerGuid(const KvDevice* device, IspItem* item);
    Result StampSerialAndTime(const KvDevice* device, IspItem* item);
    Result SetOptionByte(const KvDevice* device, IspItem* item, uint32_t flags);
    Result WriteChecksum(const KvDevice* device, IspItem* item);

    // --- not invoked by the update flows ---
    // A serial-number descriptor of at most 15 characters, for a hub image only.
    Result WriteSerialNumber(IspItem* item, std::string_view text);
    // The same for any image.
    Result WriteSerialDescriptor(IspItem* item, std::string_view text);
    Result WriteContainerId(IspItem* item, std::span<const uint8_t, HubImageFormat::kContainerIdLength> id);
    Result SetBondingEntry(bool maskRom, int boardClass, int imageClass, uint8_t value);
    // 0 when the matrix allows the pair, kBondingRefused otherwise; kBondingIncompatible for a
    // class outside the matrix.
    Result LookupBonding(bool maskRom, int boardClass, int imageClass) const;
    static int BondingClassOfRevision(int32_t revision);
    // 0 when both devices carry the same bonding byte, else kPackageMismatch.
    static Result CompareBonding(const KvDevice& a, const KvDevice& b);

private:
    HubFwParser() = default;

    // The image's first kHeadLength bytes (fewer when it is shorter): from the loaded buffer, else
    // from its file.
    Result ReadHead(const IspItem& item, std::vector<uint8_t>& head);
    Result SizeFromHeader(const IspItem& item, uint32_t& size);
    // The bank image's size on `device` (null: no board) as GetFwSize, into `size`.
    Result BankImageSize(const KvDevice* device, const IspItem& item, uint32_t& size);
    Result ReadFileIntoItem(const KvDevice* device, IspItem& item);
    Result CheckBonding(const KvDevice& board, const KvDevice& image, int32_t series);
    Result CheckSeries2Bonding(const KvDevice& board, const KvDevice& image);
    Result CheckSeries3Bonding(const KvDevice& board, const KvDevice& image);
    void CopyFirstBankOverSecond(const KvDevice& device, IspItem& item);
    // The layout of a hub item's image, with `patch` set; an item that is no hub image gives 0 and
    // nothing to patch; no image, or no layout, gives its failure.
    Result HubPatchLayout(const KvDevice* device, IspItem* item, HubImageLayout& layout, bool& patch);
    Result WriteDescriptor(IspItem& item, std::string_view text);
    Result WriteRomFile(const KvDevice& device, std::span<IspItem> items, uint16_t version, std::string& fileName);

    IcBondingMatrix m_bondingMatrix;
};

}  // namespace kvi
