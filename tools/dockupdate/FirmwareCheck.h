#pragma once
// The check that ends an update run on the virtual dock: each chip an update named runs the
// version its image carries, read where that chip keeps its own (sim::DockFirmware), a component
// kept in the hub's flash where the hub keeps it. A version that neither side carries is no
// match: nothing read, or a blank field (all bytes 0xFF), on either side; and an image the chip
// would not boot (a damaged file) matches nothing, whatever the chip runs. It tells what it finds
// line by line.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "sim/dock/DockFirmware.h"

namespace sim {
class VirtualDock;
}  // namespace sim

namespace dockupdate {

// A chip an update wrote and the image written into it: the chip of `component` (its settings
// token: "hub", "pd", "ds", "mcu") that is hub `hub` of the dock or sits behind it. Where the hub
// maker's Power Delivery controllers sit behind the hub, the image names the controller by its
// slave-address byte, as the update reads it; otherwise it is the first chip of its component.
struct UpdatedChip {
    std::string component;
    std::string image;
    size_t hub = 0;
    // The write takes the file's first bank image alone (an item whose mode writes no more of a
    // file of two bank images, kvi::KvHubCtrl::WritesFileAsGiven); else the file as given.
    bool bankImageAlone = false;
};

// A Power Delivery controller of the dock: the hub it sits behind and its port.
struct ControllerAt {
    size_t hub = 0;
    size_t port = 0;
    bool operator==(const ControllerAt&) const = default;
};

class FirmwareCheck {
public:
    using Say = std::function<void(const std::string&)>;

    // "  hub 1: hub 1 (hub), runs 0x0101", one line per chip of the dock, per valid image of a hub's
    // own firmware in the bank it does not run ("  hub 1: hub's image in its other bank (hub), runs
    // 0x0101") and per component image a hub keeps in its flash ("  hub 1: host-bridge image in the
    // hub's flash (hb), runs 0x0102"), as sim::DockFirmware::ListWithKeptImages gives them, after
    // `heading`.
    static void Report(sim::VirtualDock& dock, const char* heading, const Say& say);
    // The line a run ends with when the dock is not re-plugged after it: the hubs the dock has in
    // ISP mode now, each followed by the Power Delivery controllers behind it that run their ISP
    // code, as the dock tells it ("Left in ISP mode: none.", "Left in ISP mode: hub 1 (its USB
    // functions are gone until the dock is re-plugged); Power Delivery controller 0 of hub 1 (it
    // runs no firmware until the dock is re-plugged)."). A hub left there answers its flash
    // requests alone until it restarts; a controller left there runs no firmware until then.
    // `before`: the controllers that ran their ISP code before the run (ControllersInIspCode); the
    // run did not leave those there, and the line does not name them.
    static std::string LeftInIspMode(sim::VirtualDock& dock, const std::vector<ControllerAt>& before = {});
    // The Power Delivery controllers of the dock that run their ISP code now.
    static std::vector<ControllerAt> ControllersInIspCode(sim::VirtualDock& dock);
    // True when every chip named runs its image's version; each one that does not is told with
    // what was compared ("Not updated: hub 1: hub 1 (hub) runs 0x0101, the image hub.bin carries
    // 0x0102") and its name ("hub 1: hub 1 (hub)") goes to `notUpdated` when given; when all do,
    // one line names them. A component the hub keeps in its own flash (a series 4 or 5 hub's Power
    // Delivery image, the host-bridge and card-reader images) is read there, the version word of
    // the image its banks keep (sim::DockFirmware::KeptInHubFlash), and compared with the image
    // the hub's bank choice takes among those the file gives its banks (a file of two bank images
    // gives both); where the dock keeps none that can be read, a "Not checked:" line says so and
    // the component fails nothing.
    static bool EveryChipUpdated(sim::VirtualDock& dock, const std::vector<UpdatedChip>& chips, const Say& say,
                                 std::vector<std::string>* notUpdated = nullptr);
    // True when every chip of the dock that `chips` does not name, and every image a hub keeps in
    // its flash (its own firmware in the bank it does not run, the component images), runs what it
    // ran in `before` (sim::DockFirmware::ListWithKeptImages taken before the update; an image
    // kept where none was counts as changed too): an update may reach a chip it did not name (a
    // hub's bank written over the image of a controller that shares its flash, or over the
    // host-bridge image a series 3 hub keeps behind its own; a component's image written over the
    // hub's other bank). A hub item names its hub's other bank too (its banks are the item's to
    // fill), and a hub image file that carries a host-bridge image behind its own names that. Each
    // one that does not is told ("Not kept: hub 1: Power Delivery controller 0 (pd) runs none,
    // where it ran 1201 before the update") and goes to `lost` when given ("hub 1: Power Delivery
    // controller 0 (pd) running none, where it ran 1201 before the update").
    static bool UnnamedChipsKept(sim::VirtualDock& dock, const std::vector<sim::DockChip>& before,
                                 const std::vector<UpdatedChip>& chips, const Say& say,
                                 std::vector<std::string>* lost = nullptr);
    // The chips the dialog updates for the item list of its settings file `path` ("IspItems",
    // images from "Hub1", "PD1", "Scaler" and so on), each on the hub the dialog gives its row: a
    // hub row the next hub the scan lists (in the order of their place in the USB tree), a Power
    // Delivery row behind the hub the dialog's scan places it on (the last hub whose vendor string
    // names the maker's controller; the controller its image names), the scaler row behind the
    // last hub that names a scaler.
    static std::vector<UpdatedChip> DialogItems(sim::VirtualDock& dock, const std::string& path);
    // The chips a line names, as it names them: "hub 1: hub 1 (hub); hub 1: MStar scaler (ds)".
    static std::string Joined(const std::vector<std::string>& chips);
    // The hub of the dock one of whose sides has the instance ID `instanceId` (letters without
    // regard to case); the dock's hub count when none has.
    static size_t HubOfInstance(sim::VirtualDock& dock, const std::string& instanceId);
};

}  // namespace dockupdate
