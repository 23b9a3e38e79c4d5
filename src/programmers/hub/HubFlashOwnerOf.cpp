#include "programmers/hub/HubFlashOwnerOf.h"

#include "usb/HubStrings.h"

namespace kvi {

HubFlashOwner HubFlashOwnerOf(const KvDevice& device) {
    const HubChipProfile& profile = device.Profile();
    HubFlashOwner owner;
    owner.bcdUsb = device.Info().BcdUsb();
    owner.series = profile.Series;
    owner.revision = profile.Revision;
    owner.maskRom = profile.MaskRom;
    owner.readChunkLimit = profile.ReadChunkLimit;
    owner.writeChunkLimit = profile.WriteChunkLimit;
    const char* text = device.StaticString();
    // The decoded version character, compared as an unsigned byte; a hub without a static string
    // tells no version.
    if (text != nullptr && text[0] != kNoStaticString) owner.staticVersion = static_cast<uint8_t>(text[0]);
    return owner;
}

}  // namespace kvi
