/*
 * Reads an INI dock file into a DockDescription and works out the model settings that description
 * needs. DockFile::Read runs a Reader, which loads the file, checks its sections, reads [Dock] and
 * then each [HubN] in number order. Every hub key is read by one entry of the HubKeys table.
 * Entries run in table order, not file order, and share a HubReading that holds the hub being
 * built, the hubs already read and the bridged chips described so far; those chips are placed once
 * the section ends. The first failing key stops the whole read, and the caller's dock and settings
 * change only after every section has been read.
 */
#include "sim/dock/DockFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <memory>
#include <vector>

#include "platform/FileText.h"
#include "platform/Host.h"
#include "platform/IniReader.h"
#include "platform/ProfileText.h"
#include "sim/dock/chips/KvPdController.h"
#include "sim/dock/chips/MStarScaler.h"
#include "sim/dock/chips/NuvotonMcu.h"
#include "sim/dock/chips/RealtekScaler.h"
#include "sim/dock/chips/TiPdChip.h"

namespace sim {
namespace {

// 1 MB: the size a part named by FlashId gets until FlashSize replaces it.
constexpr uint32_t kDefaultFlashSize = 0x100000;
// 16 MB, the largest FlashSize; kFlashSizeUnit (4 KB) is both the sector a size must be a multiple
// of and the largest FlashPageSize.
constexpr uint32_t kLargestFlashSize = 0x1000000;
constexpr uint32_t kFlashSizeUnit = 0x1000;
// The largest PortCount, and the bound of the parsed number for ParentPort and PdBillboardPort.
constexpr uint8_t kLargestPortCount = 15;
// The most bytes a PdBank0 or PdBank1 file may hold (64 KB).
constexpr size_t kPdBankSize = 0x10000;
// Where in the hub's flash the tool writes the image of a Power Delivery controller that shares it.
constexpr uint32_t kPdSharedFlashImageAddress = 0x10000;

// The chips behind the hub's I2C bridge that a section describes; each becomes a bridged chip of
// the hub once the whole section is read.
struct BridgedChips {
    // Each field is set while its presence key is 1, and its keys need it; PlaceBridgedChips reads
    // them after the section.
    std::optional<TiPdChipDescription> tiPd;
    std::optional<RealtekScalerDescription> realtek;
    std::optional<MStarScalerDescription> mstar;
    std::optional<NuvotonMcuDescription> mcu;
};

// What a key's reader works on: the hub being read, its number (1-based), the hubs before it and
// the folder the dock file lies in.
struct HubReading {
    // The hub being built; it joins `earlier` only after all its keys are read.
    HubDescription& hub;
    // Also the bound for Parent: a hub may only name a number below its own.
    size_t number;
    // The dock's hubs read so far, indexed 0-based, so hub 1 is earlier[0].
    const std::vector<HubDescription>& earlier;
    const std::string& folder;
    const RootHubDescription& rootHub;
    // Starts empty for every section, so chips never carry over from one hub to the next.
    BridgedChips chips;
};

// Reads one key's value into the hub; false with `why` when the value does not fit.
using KeyReader = std::function<bool(HubReading&, const std::string& value, std::string& why)>;

// One table entry: the key name, compared with ProfileText::SameName, and the reader applied to
// its value.
struct HubKey {
    const char* name;
    KeyReader read;
};

// Strips spaces and tabs at both ends; text made only of them gives an empty string, e.g. "
// 0x10\t" becomes "0x10".
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The value as a message shows it: trimmed, in double quotes.
std::string Quoted(const std::string& raw) {
    std::string text(1, '"');
    text.append(Trimmed(raw));
    text.push_back('"');
    return text;
}

// Upper-case hex with a "0x" prefix for messages, e.g. 4096 gives "0x1000".
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// A decimal or "0x" hexadecimal number from 0 to `largest`, nothing else in the text.
bool Number(const std::string& raw, uint32_t largest, uint32_t& out, std::string& why) {
    // Trimmed first, so surrounding blanks are allowed but inner ones make the text fail.
    const std::string text = Trimmed(raw);
    // Needs at least one character after the prefix: "0x" alone is read as decimal and fails on
    // the 'x'.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const size_t start = hex ? 2 : 0;
    uint64_t value = 0;
    // Empty text fails here without entering the loop.
    bool ok = text.size() > start;
    for (size_t i = start; ok && i < text.size(); ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        ok = digit >= 0;
        // A non-digit adds 0 but has already cleared `ok`, which ends the loop; the value can
        // never grow past largest*16+15, so 64 bits do not overflow.
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit < 0 ? 0 : digit);
        // Checked digit by digit, so "0x1FF" with largest 0xFF fails at the third digit (0x1FF >
        // 0xFF).
        ok = ok && value <= largest;
    }
    if (!ok) {
        why = Quoted(text) + " is not a number from 0 to " + Hex(largest);
        return false;
    }
    out = static_cast<uint32_t>(value);
    return true;
}

// A number from `least` to `largest` stored into `field`.
template <typename T>
KeyReader NumberInto(T HubDescription::*field, uint32_t least, uint32_t largest) {
    // The upper bound is checked in Number and the lower one here. For PortCount (1 to 15), "0"
    // fails as below 1 and "16" fails as out of range.
    return [field, least, largest](HubReading& r, const std::string& value, std::string& why) {
        uint32_t n = 0;
        if (!Number(value, largest, n, why)) return false;
        if (n < least) {
            why = Quoted(value) + " is below " + std::to_string(least);
            return false;
        }
        r.hub.*field = static_cast<T>(n);
        return true;
    };
}

// A text of at most `longest` characters stored into a field of the vendor strings.
KeyReader TextInto(std::string HubStringFacts::*field, size_t longest) {
    // The limit counts the trimmed string's characters as std::string stores them, so a value of
    // exactly `longest` characters is taken.
    return [field, longest](HubReading& r, const std::string& value, std::string& why) {
        const std::string text = Trimmed(value);
        if (text.size() > longest) {
            why = Quoted(text) + " is longer than " + std::to_string(longest) + " characters";
            return false;
        }
        r.hub.strings.*field = text;
        return true;
    };
}

KeyReader DescriptorText(std::string HubDescription::*field) {
    // No length limit and never fails; the trimmed text replaces the field.
    return [field](HubReading& r, const std::string& value, std::string&) {
        r.hub.*field = Trimmed(value);
        return true;
    };
}

// A number stored into a field of every side the hub has.
KeyReader SidesNumber(uint16_t HubSide::*field) {
    // Only sides that exist at this moment get the value. Sides runs first in the table, so a side
    // it removed is skipped.
    return [field](HubReading& r, const std::string& value, std::string& why) {
        uint32_t n = 0;
        if (!Number(value, 0xFFFF, n, why)) return false;
        for (std::optional<HubSide>* side : {&r.hub.usb3, &r.hub.usb2}) {
            if (*side) (**side).*field = static_cast<uint16_t>(n);
        }
        return true;
    };
}

// A number stored into a field of one side, which the hub must have.
template <typename T>
KeyReader SideNumber(std::optional<HubSide> HubDescription::*side, T HubSide::*field, uint32_t largest) {
    // The number is checked before the side, so a bad number reports the number error even on a
    // missing side.
    return [side, field, largest](HubReading& r, const std::string& value, std::string& why) {
        uint32_t n = 0;
        if (!Number(value, largest, n, why)) return false;
        if (!(r.hub.*side)) {
            why = "the hub has no such side (see Sides)";
            return false;
        }
        (*(r.hub.*side)).*field = static_cast<T>(n);
        return true;
    };
}

// Words are split on single spaces. Empty words from repeated spaces are skipped, so "usb3  usb2"
// names both sides, while a tab stays inside a word and makes it unknown.
bool ReadSides(HubReading& r, const std::string& value, std::string& why) {
    bool usb3 = false;
    bool usb2 = false;
    size_t at = 0;
    const std::string text = Trimmed(value);
    while (at < text.size()) {
        const size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        if (platform::ProfileText::SameName(word, "usb3")) {
            usb3 = true;
        } else if (platform::ProfileText::SameName(word, "usb2")) {
            usb2 = true;
        } else if (!word.empty()) {
            why = Quoted(word) + " is neither usb3 nor usb2";
            return false;
        }
        // Moving past the space (or one past the end) ends the loop after the last word.
        at = end + 1;
    }
    if (!usb3 && !usb2) {
        why = "names no side";
        return false;
    }
    // Sides only removes: a side not named is cleared, and a named side keeps whatever the hub
    // already holds.
    if (!usb3) r.hub.usb3.reset();
    if (!usb2) r.hub.usb2.reset();
    return true;
}

bool ReadBonding(HubReading& r, const std::string& value, std::string& why) {
    const std::string text = Trimmed(value);
    if (text.size() != 1) {
        why = Quoted(text) + " is not one character";
        return false;
    }
    r.hub.strings.bonding = text[0];
    return true;
}

bool ReadParent(HubReading& r, const std::string& value, std::string& why) {
    uint32_t n = 0;
    if (!Number(value, 0xFFFF, n, why)) return false;
    // Hub numbers are 1-based and stored 0-based. For hub 3, Parent = 1 stores 0 and Parent = 3
    // fails, because a hub can only hang on one read before it.
    if (n == 0 || n >= r.number) {
        why = Quoted(value) + " is not the number of an earlier hub";
        return false;
    }
    r.hub.parent = n - 1;
    return true;
}

bool ReadParentPort(HubReading& r, const std::string& value, std::string& why) {
    uint32_t n = 0;
    if (!Number(value, kLargestPortCount, n, why)) return false;
    // Parent comes earlier in the table, so it is already set when given. The parent's PortCount
    // is final, because that hub was fully read, e.g. a parent with 4 ports takes 1 to 4.
    if (!r.hub.parent || n == 0 || n > r.earlier[*r.hub.parent].portCount) {
        why = r.hub.parent ? Quoted(value) + " is not a port of the parent hub" : "the hub has no Parent";
        return false;
    }
    r.hub.parentPort = static_cast<uint8_t>(n);
    return true;
}

bool ReadRootPort(HubReading& r, const std::string& value, std::string& why) {
    uint32_t n = 0;
    if (!Number(value, 0xFF, n, why)) return false;
    // Parent is applied before RootPort, so a section giving both always fails here, whatever
    // order the file uses.
    if (r.hub.parent) {
        why = "a hub with a Parent hangs on its parent's port";
        return false;
    }
    // The root hub's USB 2 port count from the dock being read.
    if (n == 0 || n > r.rootHub.usb2Ports) {
        why = Quoted(value) + " is not a port of the root hub (1 to " +
              std::to_string(r.rootHub.usb2Ports) + ")";
        return false;
    }
    r.hub.rootPort = static_cast<uint8_t>(n);
    return true;
}

bool ReadFlashId(HubReading& r, const std::string& value, std::string& why) {
    // Three bytes written without a prefix, such as "EF 40 14", each parsed as "0x"+word. Any
    // error from Number is replaced by the single message below.
    uint8_t id[3] = {};
    size_t at = 0;
    const std::string text = Trimmed(value);
    for (uint8_t& byte : id) {
        while (at < text.size() && text[at] == ' ') ++at;
        const size_t end = std::min(text.find(' ', at), text.size());
        uint32_t n = 0;
        if (end == at || !Number("0x" + text.substr(at, end - at), 0xFF, n, why)) {
            why = Quoted(text) + " is not three hexadecimal bytes";
            return false;
        }
        byte = static_cast<uint8_t>(n);
        at = end;
    }
    // Anything after the third byte, such as a fourth byte, fails the key.
    if (!Trimmed(text.substr(at)).empty()) {
        why = Quoted(text) + " is not three hexadecimal bytes";
        return false;
    }
    // A fresh part of 1 MB; FlashSize, FlashPageSize and the image keys run later and work on this
    // part.
    r.hub.flash = SpiFlashPart::Typical("dock part", id[0], id[1], id[2], kDefaultFlashSize);
    return true;
}

// A reader of a key that describes the flash part, which FlashId must have named.
KeyReader FlashKey(std::function<bool(SpiFlashPart&, HubDescription&, uint32_t, std::string&)> store,
                   uint32_t largest) {
    // The number is parsed against `largest` first, then FlashId is required, then `store` applies
    // its own rule.
    return [store, largest](HubReading& r, const std::string& value, std::string& why) {
        uint32_t n = 0;
        if (!Number(value, largest, n, why)) return false;
        if (!r.hub.flash) {
            why = "the hub has no flash part (see FlashId)";
            return false;
        }
        return store(*r.hub.flash, r.hub, n, why);
    };
}

bool StoreFlashSize(SpiFlashPart& part, HubDescription&, uint32_t n, std::string& why) {
    // Must be nonzero and a multiple of 4 KB: 0x100000 passes, 0x1800 fails. The 16 MB cap was
    // checked by FlashKey.
    if (n == 0 || n % kFlashSizeUnit != 0) {
        why = Hex(n) + " is not a whole number of 4 KB sectors";
        return false;
    }
    part.sizeBytes = n;
    return true;
}

bool StorePageSize(SpiFlashPart& part, HubDescription&, uint32_t n, std::string& why) {
    // A power of two has one set bit, so n & (n-1) is zero: 256 & 255 = 0, while 384 & 383 = 256
    // fails.
    if (n == 0 || (n & (n - 1)) != 0) {
        why = std::to_string(n) + " is not a power of two";
        return false;
    }
    part.pageSize = n;
    return true;
}

bool StoreFlashStatus(SpiFlashPart&, HubDescription& hub, uint32_t n, std::string&) {
    // FlashKey bounds this key at 0xFF, so the cast keeps the whole value.
    hub.flashStatus = static_cast<uint8_t>(n);
    return true;
}

std::string InFolder(const std::string& folder, const std::string& name) {
    // A name starting with '/' or '\' or holding a ':' (such as a drive letter) is used as given.
    // Any other name joins the folder, which ends in a separator or is empty: "docks/" and
    // "hub.bin" give "docks/hub.bin".
    const bool absolute = !name.empty() && (name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos);
    return absolute ? name : folder + name;
}

// The bytes of a file named relative to the dock file's folder, at most `largest` of them.
bool ReadFileBytes(HubReading& r, const std::string& name, size_t largest, std::vector<uint8_t>& out,
                   std::string& why) {
    const std::string path = InFolder(r.folder, Trimmed(name));
    std::string bytes;
    // The whole file is read into a string and then copied byte by byte into `out`.
    if (!platform::ReadFileText(path, bytes)) {
        why = "the file " + Quoted(path) + " cannot be read";
        return false;
    }
    // Checked after reading, so the message can name the path the file was found at.
    if (bytes.size() > largest) {
        why = Quoted(path) + " is larger than " + Hex(static_cast<uint32_t>(largest)) + " bytes";
        return false;
    }
    out.assign(bytes.begin(), bytes.end());
    return true;
}

// One "ADDRESS FILE" piece of a flash's contents, placed in a flash of `size` bytes.
bool ReadFlashPiece(HubReading& r, const std::string& piece, uint32_t size, std::vector<FlashImage>& images,
                    std::string& why) {
    const std::string text = Trimmed(piece);
    // The address ends at the first space; the rest, with its leading blanks, is the file name
    // that ReadFileBytes trims.
    const size_t gap = text.find(' ');
    uint32_t address = 0;
    // Both a missing gap and a bad address give this one message, which replaces Number's.
    if (gap == std::string::npos || !Number(text.substr(0, gap), 0xFFFFFFFF, address, why)) {
        why = Quoted(text) + " is not an address and a file";
        return false;
    }
    FlashImage image{address, {}};
    // No size limit for the file itself; the bound is the flash range checked next.
    if (!ReadFileBytes(r, text.substr(gap), SIZE_MAX, image.bytes, why)) return false;
    // Summed in 64 bits so a high address cannot wrap. In a 1 MB flash, a 0x2000-byte file at
    // 0xFF000 ends at 0x101000 and fails.
    if (uint64_t{address} + image.bytes.size() > size) {
        why = Quoted(InFolder(r.folder, Trimmed(text.substr(gap)))) + " at " + Hex(address) +
              " lies past the end of the flash part";
        return false;
    }
    // Pieces are appended in the order given; a later piece that overlaps an earlier one is still
    // accepted here.
    images.push_back(std::move(image));
    return true;
}

// "ADDRESS FILE" pieces separated by ';'.
bool ReadFlashPieces(HubReading& r, const std::string& value, uint32_t size, std::vector<FlashImage>& images,
                     std::string& why) {
    size_t at = 0;
    // The `<=` handles the piece after the last ';'. Blank pieces, such as a trailing ';' or "a;
    // ;b", are skipped.
    while (at <= value.size()) {
        const size_t end = std::min(value.find(';', at), value.size());
        if (!Trimmed(value.substr(at, end - at)).empty() &&
            !ReadFlashPiece(r, value.substr(at, end - at), size, images, why)) {
            return false;
        }
        // Past the ';', or one past the end, which stops the loop.
        at = end + 1;
    }
    return true;
}

bool ReadFlashImages(HubReading& r, const std::string& value, std::string& why) {
    if (!r.hub.flash) {
        why = "the hub has no flash part (see FlashId)";
        return false;
    }
    // The size in effect is the one FlashSize gave, since that key comes earlier in the table;
    // otherwise it is FlashId's 1 MB.
    return ReadFlashPieces(r, value, r.hub.flash->sizeBytes, r.hub.flashImages, why);
}

bool ReadBootsMaskRom(HubReading& r, const std::string& value, std::string& why) {
    uint32_t n = 0;
    // Only 0 or 1 is accepted; the key below and the other flag keys follow the same rule.
    if (!Number(value, 1, n, why)) return false;
    r.hub.bootsMaskRom = n != 0;
    return true;
}

// The vendor string's request for the firmware-update I/O step (its character 2).
bool ReadFirmwareUpdateIo(HubReading& r, const std::string& value, std::string& why) {
    uint32_t n = 0;
    if (!Number(value, 1, n, why)) return false;
    r.hub.strings.firmwareUpdateIo = n != 0;
    return true;
}

// A Power Delivery controller of the hub maker behind the hub: the vendor string names it, the
// update method is byte 1 of its method reply, and its two 64 KB banks hold what the files hold.
PdControllerDescription& PdOf(HubDescription& hub) {
    // Creates a default controller on first use, so every key that calls PdOf creates it if it is
    // missing.
    if (!hub.pd) hub.pd.emplace();
    return *hub.pd;
}

bool ReadKvPd(HubReading& r, const std::string& value, std::string& why) {
    uint32_t n = 0;
    if (!Number(value, 1, n, why)) return false;
    // KvPd = 0 clears the flag but leaves any controller already present.
    r.hub.strings.kvPd = n != 0;
    if (r.hub.strings.kvPd) PdOf(r.hub);
    return true;
}

bool ReadPdMethod(HubReading& r, const std::string& value, std::string& why) {
    uint32_t n = 0;
    // 0 to 2; 1 is the shared-flash method that StorePdSharedFlashAddress and SettingsOf check.
    if (!Number(value, 2, n, why)) return false;
    PdOf(r.hub).updateMethod = static_cast<uint8_t>(n);
    return true;
}

KeyReader ReadPdBank(std::vector<uint8_t> PdControllerDescription::Controller::*bank) {
    return [bank](HubReading& r, const std::string& value, std::string& why) {
        // A file of up to 64 KB becomes the chosen bank of the first controller in the
        // description.
        return ReadFileBytes(r, value, kPdBankSize, PdOf(r.hub).controllers.at(0).*bank, why);
    };
}

// The keys of the hub maker's controller other than KvPd need the controller (see KvPd).
using PdStore = std::function<bool(HubReading&, PdControllerDescription&, const std::string&, std::string&)>;
KeyReader PdKey(PdStore store) {
    // `store` runs only when the controller exists, so stores may use `pd` without checking.
    return [store](HubReading& r, const std::string& value, std::string& why) {
        if (!r.hub.pd) {
            why = "the hub has no Power Delivery controller of its maker (see KvPd)";
            return false;
        }
        return store(r, *r.hub.pd, value, why);
    };
}

// The key belongs to a shared-flash controller before anything else: whatever its value, it says
// nothing of a dock whose controller is updated another way. PdMethod is read before this key.
bool StorePdSharedFlashAddress(HubReading& r, PdControllerDescription& pd, const std::string& value, std::string& why) {
    // The method check comes first, so with PdMethod = 2 this key fails whatever its value.
    // PdMethod sits earlier in the table, and PdKey has already required the controller.
    if (pd.updateMethod != KvPdController::kSharedFlashMethod) {
        why = "the key belongs to a dock whose controller shares the hub's flash (PdMethod = 1), and this one's "
              "PdMethod is " + std::to_string(pd.updateMethod);
        return false;
    }
    uint32_t n = 0;
    if (!Number(value, 0xFFFFFFFF, n, why)) return false;
    // The address must lie inside the hub's flash part as FlashSize left it.
    if (!r.hub.flash || n >= r.hub.flash->sizeBytes) {
        why = r.hub.flash ? Quoted(value) + " lies past the end of the flash part" : "the hub has no flash part (see FlashId)";
        return false;
    }
    // The tool writes a shared-flash controller's image at 64 KB of the hub's flash, wherever the
    // controller keeps it: a dock that keeps it elsewhere is one the tool cannot update.
    if (n != kPdSharedFlashImageAddress) {
        why = Quoted(value) + " is not " + Hex(kPdSharedFlashImageAddress) +
              ", where the tool writes the image of a controller that shares the hub's flash: the tool cannot "
              "update such a dock";
        return false;
    }
    pd.sharedFlashAddress = n;
    return true;
}

// PdKey has already required the controller; only 0 or 1 is taken.
bool StorePdAcceptsSink(HubReading&, PdControllerDescription& pd, const std::string& value, std::string& why) {
    uint32_t n = 0;
    if (!Number(value, 1, n, why)) return false;
    pd.controllers.at(0).acceptsSink = n != 0;
    return true;
}

// The controller's Billboard function on a port of the hub's USB 2 side, bound to WinUSB.
bool StorePdBillboardPort(HubReading& r, PdControllerDescription&, const std::string& value, std::string& why) {
    uint32_t n = 0;
    if (!Number(value, kLargestPortCount, n, why)) return false;
    // The port must be 1 to this hub's PortCount, which is read earlier in the table, and the hub
    // must keep its USB 2 side after Sides.
    if (n == 0 || n > r.hub.portCount || !r.hub.usb2) {
        why = r.hub.usb2 ? Quoted(value) + " is not a port of the hub (see PortCount)" : "the hub has no USB 2 side";
        return false;
    }
    // Each valid key adds one Billboard device at that port to the hub's port devices.
    r.hub.portDevices.push_back(PortDevice::Billboard(static_cast<uint8_t>(n), "", 0x0100));
    return true;
}

// A chip behind the hub's bridge: its presence key ("TiPd = 1") names it in the vendor string and
// places it; its other keys need it.
template <typename Description>
struct ChipKeys {
    // Which optional in BridgedChips holds this chip's description.
    std::optional<Description> BridgedChips::*chip;
    // The vendor string flag the presence key sets along with the chip.
    bool HubStringFacts::*flag;
    const char* presenceKey;

    // 1 sets the flag and creates a default description unless one exists; 0 clears both. Because
    // each presence key comes before its chip's other keys in the table, those keys see the
    // outcome.
    KeyReader Presence() const {
        return [keys = *this](HubReading& r, const std::string& value, std::string& why) {
            uint32_t n = 0;
            if (!Number(value, 1, n, why)) return false;
            r.hub.strings.*keys.flag = n != 0;
            if (n != 0 && !(r.chips.*keys.chip)) (r.chips.*keys.chip).emplace();
            if (n == 0) (r.chips.*keys.chip).reset();
            return true;
        };
    }
    KeyReader Key(std::function<bool(HubReading&, Description&, const std::string&, std::string&)> store) const {
        // Copies the ChipKeys into the lambda, so the reader does not depend on the table object's
        // lifetime.
        return [keys = *this, store](HubReading& r, const std::string& value, std::string& why) {
            if (!(r.chips.*keys.chip)) {
                why = std::string("the hub has no such chip (see ") + keys.presenceKey + ")";
                return false;
            }
            return store(r, *(r.chips.*keys.chip), value, why);
        };
    }
    // A number from 0 to `largest` stored into a field of the chip's description.
    template <typename T>
    KeyReader NumberKey(T Description::*field, uint32_t largest) const {
        // No lower bound: any number from 0 to `largest` is stored.
        return Key([field, largest](HubReading&, Description& d, const std::string& value, std::string& why) {
            uint32_t n = 0;
            if (!Number(value, largest, n, why)) return false;
            d.*field = static_cast<T>(n);
            return true;
        });
    }
};

// The four chips behind the bridge. Each is a member pointer, a vendor string flag and the key
// name used in messages.
const ChipKeys<TiPdChipDescription> kTiPd{&BridgedChips::tiPd, &HubStringFacts::tiPd, "TiPd"};
const ChipKeys<RealtekScalerDescription> kRealtek{&BridgedChips::realtek, &HubStringFacts::realtekScaler, "RealtekScaler"};
const ChipKeys<MStarScalerDescription> kMStar{&BridgedChips::mstar, &HubStringFacts::mstarScaler, "MStarScaler"};
const ChipKeys<NuvotonMcuDescription> kMcu{&BridgedChips::mcu, &HubStringFacts::mcu, "Mcu"};

bool StoreTiFlash(HubReading& r, TiPdChipDescription& d, const std::string& value, std::string& why) {
    // The TiPd file may hold at most the description's flash size and is stored from address 0.
    return ReadFileBytes(r, value, d.flashSize, d.flash, why);
}

bool StoreRealtekFlash(HubReading& r, RealtekScalerDescription& d, const std::string& value, std::string& why) {
    // The pieces must fit the Realtek flash size set in the description; MStarFlash below does the
    // same for its flash.
    return ReadFlashPieces(r, value, d.flash.sizeBytes, d.flashImages, why);
}

bool StoreMStarFlash(HubReading& r, MStarScalerDescription& d, const std::string& value, std::string& why) {
    return ReadFlashPieces(r, value, d.flash.sizeBytes, d.flashImages, why);
}

bool StoreMcuAprom(HubReading& r, NuvotonMcuDescription& d, const std::string& value, std::string& why) {
    // The APROM file may hold at most the description's APROM size.
    return ReadFileBytes(r, value, d.apromSize, d.aprom, why);
}

// The chips the section described, placed behind the hub in a fixed order.
void PlaceBridgedChips(HubReading& r) {
    // Runs after every key of the section, so each Maker receives the finished description.
    if (r.chips.tiPd) r.hub.bridgedChips.push_back(TiPdChip::Maker(*r.chips.tiPd));
    if (r.chips.realtek) r.hub.bridgedChips.push_back(RealtekScaler::Maker(*r.chips.realtek));
    if (r.chips.mstar) r.hub.bridgedChips.push_back(MStarScaler::Maker(*r.chips.mstar));
    if (r.chips.mcu) r.hub.bridgedChips.push_back(NuvotonMcu::Maker(*r.chips.mcu));
}

// The keys of a hub section, in the order they are applied: the sides before what is set on
// them, the parent before its port, the flash part before its size and its contents.
const std::vector<HubKey>& HubKeys() {
    // Also needed by this order: PortCount comes before ParentPort (through earlier hubs) and
    // PdBillboardPort, FlashSize before FlashImages and PdSharedFlashAddress, PdMethod before
    // PdSharedFlashAddress, and each chip's presence key before its other keys. Built once, on the
    // first call.
    static const std::vector<HubKey> keys = {
        {"Sides", ReadSides},
        {"Usb3Handle", SideNumber(&HubDescription::usb3, &HubSide::handle, 0xFFFFFFFF)},
        {"Usb2Handle", SideNumber(&HubDescription::usb2, &HubSide::handle, 0xFFFFFFFF)},
        {"Vid", SidesNumber(&HubSide::vid)},
        {"Usb3Pid", SideNumber(&HubDescription::usb3, &HubSide::pid, 0xFFFF)},
        {"Usb2Pid", SideNumber(&HubDescription::usb2, &HubSide::pid, 0xFFFF)},
        {"Version", SidesNumber(&HubSide::bcdDevice)},
        {"Identity", TextInto(&HubStringFacts::identity, 126)},
        {"ChipCode", TextInto(&HubStringFacts::chipCode, 4)},
        {"Model", TextInto(&HubStringFacts::model, 4)},
        {"Revision", TextInto(&HubStringFacts::revision, 2)},
        {"Bonding", ReadBonding},
        {"Firmware", TextInto(&HubStringFacts::firmware, 126)},
        {"Manufacturer", DescriptorText(&HubDescription::manufacturer)},
        {"Product", DescriptorText(&HubDescription::product)},
        {"PortCount", NumberInto(&HubDescription::portCount, 1, kLargestPortCount)},
        {"Parent", ReadParent},
        {"ParentPort", ReadParentPort},
        {"RootPort", ReadRootPort},
        {"FlashId", ReadFlashId},
        {"FlashSize", FlashKey(StoreFlashSize, kLargestFlashSize)},
        {"FlashPageSize", FlashKey(StorePageSize, kFlashSizeUnit)},
        {"FlashStatus", FlashKey(StoreFlashStatus, 0xFF)},
        {"FlashImages", ReadFlashImages},
        {"BootsMaskRom", ReadBootsMaskRom},
        {"FirmwareUpdateIo", ReadFirmwareUpdateIo},
        {"KvPd", ReadKvPd},
        {"PdMethod", ReadPdMethod},
        {"PdBank0", ReadPdBank(&PdControllerDescription::Controller::bank0)},
        {"PdBank1", ReadPdBank(&PdControllerDescription::Controller::bank1)},
        {"PdSharedFlashAddress", PdKey(StorePdSharedFlashAddress)},
        {"PdAcceptsSink", PdKey(StorePdAcceptsSink)},
        {"PdBillboardPort", PdKey(StorePdBillboardPort)},
        {"TiPd", kTiPd.Presence()},
        {"TiPdSlaveAddress", kTiPd.NumberKey(&TiPdChipDescription::slaveAddress, 0x7F)},
        {"TiPdFlash", kTiPd.Key(StoreTiFlash)},
        {"TiPdBootFlags", kTiPd.NumberKey(&TiPdChipDescription::bootFlags, 0xFFFFFFFF)},
        {"RealtekScaler", kRealtek.Presence()},
        {"RealtekFlash", kRealtek.Key(StoreRealtekFlash)},
        {"RealtekVersionOffset", kRealtek.NumberKey(&RealtekScalerDescription::versionOffset, 0xFFFFFF)},
        {"RealtekVersionLength", kRealtek.NumberKey(&RealtekScalerDescription::versionLength, 8)},
        {"MStarScaler", kMStar.Presence()},
        {"MStarFlash", kMStar.Key(StoreMStarFlash)},
        {"MStarVersionAddress", kMStar.NumberKey(&MStarScalerDescription::versionAddress, 0xFFFFFF)},
        {"MStarVersionLength", kMStar.NumberKey(&MStarScalerDescription::versionLength, 8)},
        {"Mcu", kMcu.Presence()},
        {"McuAprom", kMcu.Key(StoreMcuAprom)},
        {"McuVersionOffset", kMcu.NumberKey(&NuvotonMcuDescription::versionOffset, 0xFFFF)},
        {"McuVersionLength", kMcu.NumberKey(&NuvotonMcuDescription::versionLength, 8)},
        {"McuLoaderVersion", kMcu.NumberKey(&NuvotonMcuDescription::loaderVersion, 0xFF)},
    };
    return keys;
}

// Holds the caller's path, dock and error by reference, so it is used only while DockFile::Read
// runs. Read loads the file and then runs CheckSections (which sets m_hubCount), ReadDock and
// ReadHubs in that order, stopping at the first failure.
class Reader {
public:
    Reader(const std::string& path, DockDescription& dock, std::string& error)
        : m_path(path), m_dock(dock), m_error(error) {}

    bool Read() {
        m_ini = platform::Ini().Load(m_path);
        // As used here, a negative number means the file was not read, a positive one is the line
        // that did not parse, and zero means success.
        const int line = m_ini->ParseError();
        if (line < 0) return Fail("the file cannot be read");
        if (line > 0) return Fail("line " + std::to_string(line) + " is not a section, a key = value line or a comment");
        // Reset before any key, so every key the file leaves out keeps the description's default.
        m_dock = DockDescription{};
        return CheckSections() && ReadDock() && ReadHubs();
    }

private:
    bool Fail(const std::string& why) {
        // Every message starts with the path, e.g. "docks/a.ini: [Hub2] FlashSize: ...".
        m_error = m_path + ": " + why;
        return false;
    }
    bool Fail(const std::string& section, const std::string& key, const std::string& why) {
        // Leaves the key out when it is empty, as for an unknown section.
        return Fail("[" + section + "]" + (key.empty() ? "" : " " + key) + ": " + why);
    }

    static std::string HubSection(size_t number) { return "Hub" + std::to_string(number); }

    bool HasSection(const std::string& name) const {
        for (const std::string& s : m_ini->Sections()) {
            if (platform::ProfileText::SameName(s, name)) return true;
        }
        return false;
    }

    size_t HubCount() const {
        size_t n = 0;
        while (HasSection(HubSection(n + 1))) ++n;
        return n;
    }

    // Only [Dock] and [Hub1] to [HubN] without a gap.
    bool CheckSections() {
        m_hubCount = HubCount();
        for (const std::string& s : m_ini->Sections()) {
            bool known = platform::ProfileText::SameName(s, "Dock");
            // A section is known if it is Dock or one of Hub1 to HubN, compared with SameName.
            for (size_t n = 1; n <= m_hubCount && !known; ++n) known = platform::ProfileText::SameName(s, HubSection(n));
            if (!known) return Fail(s, "", "unknown section (sections are [Dock] and [Hub1] to [HubN] in order)");
        }
        if (m_hubCount == 0) return Fail("no hub is described (a section [Hub1] with at least one key)");
        return true;
    }

    // The section's keys that `known` does not name.
    std::string UnknownKey(const std::string& section, const std::vector<const char*>& known) const {
        // Returns only the first unknown key, or an empty string when every key is known.
        for (const std::string& key : m_ini->Keys(section)) {
            bool found = false;
            for (const char* name : known) found = found || platform::ProfileText::SameName(key, name);
            if (!found) return key;
        }
        return {};
    }

    // The value of a key given once; false (with the error set) for a key given twice.
    bool Value(const std::string& section, const char* key, std::optional<std::string>& value) {
        value.reset();
        // A one-NUL string is passed as the default, so a result equal to it means the key is
        // absent.
        const std::string missing(1, '\0');
        const std::string text = m_ini->GetString(section, key, missing);
        if (text == missing) return true;
        // A newline in the text returned is taken to mean the key appears more than once.
        if (text.find('\n') != std::string::npos) return Fail(section, key, "given more than once");
        value = text;
        return true;
    }

    bool ReadDock() {
        const std::string unknown = UnknownKey("Dock", {"ListSerial"});
        if (!unknown.empty()) return Fail("Dock", unknown, "unknown key");
        std::optional<std::string> value;
        if (!Value("Dock", "ListSerial", value)) return false;
        std::string why;
        // An absent ListSerial keeps the default that the reset in Read left.
        if (value && !Number(*value, 0xFFFFFFFF, m_dock.listSerial, why)) return Fail("Dock", "ListSerial", why);
        return true;
    }

    bool ReadHubs() {
        std::vector<const char*> names;
        // The table's names, built once for the unknown-key check of every section.
        for (const HubKey& key : HubKeys()) names.push_back(key.name);
        const std::string folder = Folder();
        for (size_t n = 1; n <= m_hubCount; ++n) {
            const std::string section = HubSection(n);
            const std::string unknown = UnknownKey(section, names);
            if (!unknown.empty()) return Fail(section, unknown, "unknown key");
            // Hub n starts from a Twin whose numbers depend on n (0x31 and 0x21 for hub 1), so
            // every key left out keeps that default.
            HubDescription hub = HubDescription::Twin(0x30 + static_cast<uint32_t>(n), 0x20 + static_cast<uint32_t>(n),
                                                      SpiFlashPart{});
            // Dropped so that a hub without FlashId has no flash part; the flash keys check for
            // that.
            hub.flash.reset();
            // `earlier` is m_dock.hubs, which at this point holds hubs 1 to n-1.
            HubReading reading{hub, n, m_dock.hubs, folder, m_dock.rootHub, {}};
            for (const HubKey& key : HubKeys()) {
                std::optional<std::string> value;
                std::string why;
                if (!Value(section, key.name, value)) return false;
                // Keys are applied in table order. The first one that fails ends the whole read,
                // naming its section and key.
                if (value && !key.read(reading, *value, why)) return Fail(section, key.name, why);
            }
            PlaceBridgedChips(reading);
            // Appended only after its chips are placed, so a later hub's Parent can refer to it.
            m_dock.hubs.push_back(std::move(hub));
        }
        return true;
    }

    // The dock file's folder, with its separator; empty for a file in the current directory.
    std::string Folder() const {
        // Cuts after the last '/' or '\': "docks/a.ini" gives "docks/", and "a.ini" gives an empty
        // string.
        const size_t cut = m_path.find_last_of("/\\");
        return cut == std::string::npos ? std::string() : m_path.substr(0, cut + 1);
    }

    const std::string& m_path;
    DockDescription& m_dock;
    std::string& m_error;
    std::unique_ptr<platform::IIniReader> m_ini;
    size_t m_hubCount = 0;
};

// A hub that keeps the shared-flash controller's firmware programs long data writes page by page:
// that controller's update needs it (see hubSplitsDataWritesByPage).
DockModelSettings SettingsOf(const DockDescription& dock) {
    DockModelSettings settings;
    // True when any hub's controller uses the shared-flash method; otherwise the setting stays at
    // its default.
    settings.hubSplitsDataWritesByPage = std::any_of(dock.hubs.begin(), dock.hubs.end(), [](const HubDescription& hub) {
        return hub.pd && hub.pd->updateMethod == KvPdController::kSharedFlashMethod;
    });
    return settings;
}

}  // namespace

bool DockFile::Read(const std::string& path, DockDescription& dock, DockModelSettings& settings, std::string& error) {
    // Cleared first, so an empty error after the call means the read succeeded.
    error.clear();
    // Read into a local, so a failure leaves the caller's dock and settings as they were.
    DockDescription read;
    if (!Reader(path, read, error).Read()) return false;
    // Settings come from the finished description, before it is moved into the caller's dock.
    settings = SettingsOf(read);
    dock = std::move(read);
    return true;
}

}  // namespace sim
