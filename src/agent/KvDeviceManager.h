#pragma once
// Finds the docks the user may update and prepares one at a time for programming: acquiring turns
// an enumeration into the device list the upper layers see (sorted, reduced to the wanted
// component and the target dock, dock at the firmware filter's version sent into mask-ROM code);
// preparing opens the engine's filter-driver connection, selects the device's hub and, where the
// hub's Power Delivery controller shares its flash, brings that controller into its ISP code and
// hands the flash to the hub; releasing closes the connection again.
#include <cstdint>

#include "agent/DeviceFilter.h"
#include "core/CallbackDebug.h"
#include "core/CallbackRecord.h"
#include "core/ResultCodes.h"
#include "core/Singleton.h"
#include "usb/DeviceList.h"
#include "usb/KvDevice.h"

namespace kvi {

class KvDeviceManager : public Singleton<KvDeviceManager> {
    friend class Singleton<KvDeviceManager>;

public:
    // The wait after the switch to sink before its status is read, and the polls of the ISP entry.
    static constexpr uint32_t kSinkSettleMs = 2000;
    static constexpr int kIspEntryPolls = 10;
    static constexpr uint32_t kIspEntryPollMs = 100;

    virtual ~KvDeviceManager() = default;

    // Keeps the client's record (not owned; null clears it); the Power Delivery question writes its
    // status into it and reads the client's answer from it.
    void SetCallback(CallbackRecord* record);

    // Fills `list` for `filter`; kNoDevice when nothing is left, kStopMaskRomSwitched when a dock
    // at the firmware filter's version was sent into its mask-ROM code.
    Result AcquireDevice(const DeviceFilter& filter, DeviceList& list);
    // Makes `device` the current one (see the file comment); with `pdCheck` a shared-flash Power
    // Delivery controller is brought into its ISP code first.
    Result PreProcessIsp(const KvDevice* device, bool pdCheck);
    // Releases the current device (null: whichever is current).
    Result PostProcessIsp(const KvDevice* device);
    // The Power Delivery controller behind the current hub into its ISP code.
    Result InitPdIsp();

    const KvDevice* Current() const { return m_current; }

private:
    KvDeviceManager();

    void RemoveWithoutComponent(ComponentType type, DeviceList& list) const;
    Result SwitchFirmwareTargets(const DeviceList& list);
    Result HandSharedFlashToHub(const KvDevice& device);
    // Whether the controller may go on into its ISP code after sink status `status`: a confirmed
    // sink, or the client's answer that no power adapter is attached.
    bool MayGoOnAfterSink(uint8_t status);
    // Asks the client about a power adapter for a status other than a confirmed sink; true when
    // it answers that none is attached.
    bool ClientSaysNoAdapter(uint8_t status);

    CallbackRecord* m_client = nullptr;
    CallbackDebug m_debug;
    const KvDevice* m_current = nullptr;
};

}  // namespace kvi
