#pragma once
// The firmware every chip of a virtual dock runs, as someone looking at the dock tells it, and what
// one of them reads of an image for it (the version the image names where that chip keeps its own,
// and whether the chip would boot it): each hub (the version both its sides report), the hub
// maker's Power Delivery controllers behind it, and the chips behind its I2C bridge; and the
// components a hub keeps in its own flash, where they are kept. Components are named by the update
// program's tokens ("hub", "pd", "hb", "sd", "sc", "ds", "mcu"). Reading an image changes nothing
// of the dock.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/dock/BridgedChip.h"

namespace sim {

class VirtualDock;

struct DockChip {
    size_t hub = 0;  // the hub it is, or sits behind
    ChipFirmware firmware;
};

// What a chip reads of an image for it.
struct ImageReading {
    // The version the image names where the chip keeps its own (a hub's or the hub maker's Power
    // Delivery controller's image header, another chip's version field); none when the image holds
    // no such header or field.
    std::optional<uint32_t> version;
    // The chip would boot the image as it stands: a hub and the hub maker's Power Delivery
    // controller check its header, size and checksum (a hub image shorter than a bank of fixed
    // size is judged padded with 0xFF and sealed, as it is written); TI's controller needs a whole
    // region; the other chips run whatever their flash holds.
    bool boots = false;
};

class DockFirmware {
public:
    // Every chip, hub by hub: the hub, its Power Delivery controllers, its bridged chips in the
    // order they were attached.
    static std::vector<DockChip> List(VirtualDock& dock);
    // Every chip as List gives them, each hub followed by the image of its own firmware in the
    // bank it does not run (HubImageInOtherBank) where that image is valid, and each hub's chips by
    // the component images it keeps in its flash (KeptInHubFlash) where its bank choice takes a
    // valid one: what the dock runs and keeps. An image of which the hub keeps no valid one is
    // not given.
    static std::vector<DockChip> ListWithKeptImages(VirtualDock& dock);
    // What the chip of `component` that is hub `hub` or sits behind it reads of `image`; for a
    // component the hub keeps in its flash, what the hub's boot code makes of `image` laid into
    // that component's region from bank A on, as the region's mode 5 write lays it: the image its
    // bank choice takes where the file fills both banks with valid images (a file of two), else
    // what bank A holds; for the hub's own image, what bank A holds. Nothing named and nothing
    // booted when there is neither chip nor region. With `bankImageAlone` (a write that takes the
    // file's first bank image alone), nothing of the file lies beyond that component's region.
    static ImageReading ReadImage(VirtualDock& dock, size_t hub, const std::string& component,
                                  const std::vector<uint8_t>& image, bool bankImageAlone = false);
    // The components other than the hub's own that a hub image file `image` carries behind its
    // image, as the hub keeps them once the file lies in its flash from bank A on: those whose
    // image the hub's boot code would then take from where the file reached (a 6469's
    // host-bridge image right behind its hub image).
    static std::vector<std::string> CarriedByHubImage(VirtualDock& dock, size_t hub, const std::vector<uint8_t>& image);
    // The hub's own firmware in the bank of hub `hub`'s flash that its boot code does not start
    // (bank B when it starts bank A or nothing, else bank A), as a chip of component "hub" named
    // "hub's image in its other bank": the version of the valid image that bank holds (none when
    // it holds no valid one). Nothing when the hub's chip has one bank of firmware only, its
    // layout is unknown, or it has no flash.
    static std::optional<DockChip> HubImageInOtherBank(VirtualDock& dock, size_t hub);
    // Whether the hub maker's Power Delivery controller that shares hub `hub`'s flash keeps its
    // image, `length` bytes from its place there, where a bank of the hub's own firmware lies: its
    // update replaces what that bank held. False for a controller that shares no flash.
    static bool ControllerImageMeetsHubBank(VirtualDock& dock, size_t hub, size_t length);
    // Whether `component` is one a hub may keep in its own flash where no chip of its own runs it
    // ("pd", "hb", "sd", "sc").
    static bool KeptByHub(const std::string& component);
    // Such a component kept in hub `hub`'s flash, as a chip: the version word of the valid image
    // that the hub's bank choice takes among its region's banks (none when neither bank holds a
    // valid image). Nothing when the hub's layout names no region of the component (or the hub
    // has no flash): the dock keeps nothing of it that can be read.
    static std::optional<DockChip> KeptInHubFlash(VirtualDock& dock, size_t hub, const std::string& component);
};

}  // namespace sim
