#pragma once
// The base of every programmer: the operations all programmers offer, each by default reporting
// that the programmer does not support it (kNotSupported), and the image-file loader they share.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/CallbackDebug.h"
#include "core/ResultCodes.h"
#include "engine/FlashRecord.h"
#include "programmers/HubFlashReach.h"
#include "programmers/ImageBuffer.h"
#include "programmers/IspItem.h"
#include "usb/KvDevice.h"

namespace kvi {

// The programmer classes, one per kind of chip.
enum class ProgrammerKind : int32_t {
    KvHub,          // kvi::KvHubCtrl: every image in the hub's own flash
    KvPd,           // kvi::KvPdCtrl: the hub maker's Power Delivery controller
    TiPd,           // kvi::TiPdCtrl: TI's Power Delivery controller
    RealtekScaler,  // kvi::RealtekScalerCtrl
    MStarScaler,    // CMStarScalerCtrl
    NuvotonMcu,     // kvi::NuvotonMcuCtrl
};
constexpr int kProgrammerKindCount = 6;

// The class name of a kind ("kvi::KvHubCtrl", ...).
std::string_view ProgrammerKindName(ProgrammerKind kind);

class IspCtrl : public CallbackDebug {
public:
    explicit IspCtrl(ProgrammerKind kind) : m_kind(kind) {}
    ~IspCtrl() override = default;
    IspCtrl(const IspCtrl&) = delete;
    IspCtrl& operator=(const IspCtrl&) = delete;

    ProgrammerKind Kind() const { return m_kind; }

    // Copies the client's record (null clears the copy and disables reporting).
    virtual void SetCallback(const CallbackRecord* record);
    // Overrides load the item's image and write its version into the item. The device may be
    // null where an override allows it.
    virtual Result GetBinFwVersion(const KvDevice* device, IspItem* item);
    // Overrides write the running firmware's version into the item.
    virtual Result ReadVersion(const KvDevice* device, IspItem* item);
    virtual Result DumpFlash(const KvDevice* device, IspItem* item);
    virtual Result EraseFlash(const KvDevice* device, IspItem* item);
    // Overrides program the item's image.
    virtual Result Isp(const KvDevice* device, IspItem* item);
    // Overrides make every check of the item's image that Isp makes before it erases or writes,
    // and touch no flash: an erase that comes before the update (the dialog's hub rows) is made
    // only for an image that will be written. The default finds nothing to refuse.
    virtual Result CheckImage(const KvDevice* device, IspItem* item);
    // After a CheckImage that passed, when the update it was made for will not follow (a later
    // item refused): undoes what the check left on the dock for that update. The default: the
    // check left nothing.
    virtual Result EndCheckWithoutUpdate(const KvDevice* device, IspItem* item);
    // Every refusal of the item's file that needs no request to the dock, on the scanned device
    // record: the file loaded and its version written into the item (GetBinFwVersion), then what
    // Isp and CheckImage refuse in the file before their first request. An update of several
    // items judges them all this way before it sends anything. The default is GetBinFwVersion's
    // judgement alone.
    virtual Result JudgeImageFile(const KvDevice* device, IspItem* item);
    // Reads what lies where the item's update would write that another component may keep (a
    // place of the hub's flash that two components share), and refuses the item, saying why,
    // when the write would cover another component's image; nothing is erased or written. It
    // sends nothing where the write reaches no such place. An update of several items asks it of
    // each before it writes the first; the default finds nothing to refuse.
    virtual Result GuardOtherImages(const KvDevice* device, IspItem* item);
    // Whether the item's write may land on such a place, from its mode and component alone:
    // GuardOtherImages reads the dock only then. The default: never.
    virtual bool MayWriteWhereOthersKeep(const KvDevice& device, const IspItem& item);
    // Where the item's update writes in the hub's SPI flash, from the function its write follows,
    // on an item whose file JudgeImageFile took. Without `ask` nothing is sent: where that place
    // hangs on an answer of the dock, `reach` holds the ranges the update writes should the dock
    // answer so, marked unsettled. With `ask`, on the prepared device, the programmer asks what it
    // needs and settles it. An update of several items asks it of each before it writes the
    // first (DeviceAgent::JudgeItemsTogether). The default: the update writes nothing there.
    virtual Result ReachInHubFlash(const KvDevice& device, const IspItem& item, bool ask, HubFlashReach& reach);
    // The programmer of the hub's own flash keeps the hub's firmware from another chip's writes
    // into that flash (`writes`: a Power Delivery controller's image in the flash it shares with
    // the hub): refused, said, where they would cover the only valid image of the hub's firmware,
    // on the prepared device. The default (a programmer that owns no hub's flash) finds nothing to
    // refuse.
    virtual Result GuardHubFirmware(const KvDevice& device, const HubFlashReach& writes);
    // Which chip of the item's component the item writes (0 the first), on an item whose file
    // JudgeImageFile took: two items of one component that write nothing in the hub's flash write
    // one image when they name the same chip. The default: a device carries one chip of each
    // component.
    virtual int ChipIndexOf(const IspItem& item) const;
    virtual Result Reset(const KvDevice* device, IspItem* item);

    // Loads a whole file into the image buffer behind `headroom` zero bytes. The buffer grows to
    // exactly file size + headroom when it is smaller, never shrinks, and is zero-filled whole
    // before the read. kFileOpenFailed (buffer untouched) when the file cannot be opened;
    // kImageTooShort for an empty file, kImageTooLarge above ImageFile::kMaxSize, kReadFailed or
    // kSeekFailed when reading fails, kFail when memory runs out: then no file is loaded
    // (FileSize() 0).
    Result LoadFile(const std::wstring& path, uint32_t headroom);

    // Bytes of the last file loaded; 0 when none is.
    uint32_t FileSize() const { return m_fileSize; }
    uint32_t ImageCapacity() const { return static_cast<uint32_t>(m_image.Size()); }
    // The loaded file's bytes, after the headroom.
    std::span<uint8_t> FileData() { return m_image.Bytes().subspan(m_headroom, m_fileSize); }
    // The whole buffer, headroom included.
    std::span<uint8_t> ImageBytes() { return m_image.Bytes(); }

protected:
    // The rule for an image file before it is patched and sealed with a checksum of the tool's own,
    // or written as given: a file that holds its whole image of `imageSize` bytes (its first
    // bytes) must carry that image's own checksum. A damaged one is refused, kImageInvalid, and
    // the message says so with the stored and the computed sums. A file shorter than its image
    // cannot be judged: kOk. `image` names the image in the message (a file holding two says which).
    Result RefuseDamagedImage(std::span<const uint8_t> file, uint32_t imageSize, const char* image = "image");
    // Says that a file of `fileLength` bytes is written padded with 0xFF to its bank image of
    // `imageSize` bytes and sealed with a checksum of the tool's own, so that nothing in it could
    // be checked; nothing when the file holds its whole image.
    void NotePaddedImage(uint32_t fileLength, uint32_t imageSize);
    // Says that the hub's flash part, which answered `ids`, is none the flash table knows, so
    // nothing was written.
    void SayUnknownFlashPart(const std::vector<FlashId>& ids);
    // What a refusal says when the hub did not leave the ISP mode it was put into.
    static constexpr const char* kReplugLine =
        "The hub did not leave its ISP mode: re-plug the dock before anything else.";

private:
    ProgrammerKind m_kind;
    ImageBuffer m_image;
    uint32_t m_fileSize = 0;
    uint32_t m_headroom = 0;
};

}  // namespace kvi
