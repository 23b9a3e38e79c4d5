/*
 * Chooses and keeps the programmer object for each component of a device. NeededKind picks the
 * class from the device's access kind and, for hub-reached devices, from the component type, chip
 * series and vendor-string bytes. GetIspCtrl then reuses the programmer in that type's slot or
 * makes one from the class's factory, and hands it the callback record last given to SetCallback.
 */
#include "agent/IspCtrlManager.h"

#include <utility>

#include "usb/UsbDevInfo.h"

namespace kvi {

namespace {

// Vendor-string features (decoded bytes) that choose a programmer class.
constexpr int kVendorMStarScaler = 3;
constexpr int kVendorRealtekScaler = 4;
constexpr int kVendorTiPd = 6;

// A feature is present when the vendor string's byte at `position` is nonzero; a device without a
// vendor string has none.
bool VendorFeature(const KvDevice& device, int position) {
    const char* vendor = device.VendorString();
    return vendor != nullptr && vendor[position] != 0;
}

// The class for a component of a hub reached through the class filter driver.
std::optional<ProgrammerKind> HubComponentKind(const KvDevice& device, ComponentType type) {
    switch (type) {
        case ComponentType::Hub:
        case ComponentType::Dev:
        case ComponentType::SD:
        case ComponentType::SIM:
            return ProgrammerKind::KvHub;
        case ComponentType::PD:
            // The order decides: a TI feature wins over the newer series, and only a device with
            // neither gets the KvPd class.
            if (VendorFeature(device, kVendorTiPd)) return ProgrammerKind::TiPd;
            if (device.Profile().NewerSeries()) return ProgrammerKind::KvHub;
            return ProgrammerKind::KvPd;
        case ComponentType::Scaler:
            // Realtek is tested before MStar, so a device showing both features gets the Realtek
            // class.
            if (VendorFeature(device, kVendorRealtekScaler)) return ProgrammerKind::RealtekScaler;
            if (VendorFeature(device, kVendorMStarScaler)) return ProgrammerKind::MStarScaler;
            return std::nullopt;
        case ComponentType::Mcu:
            return ProgrammerKind::NuvotonMcu;
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<ProgrammerKind> IspCtrlManager::NeededKind(const KvDevice& device, ComponentType type) {
    switch (device.Info().AccessKind) {
        case kAccessHub:
            return HubComponentKind(device, type);
        case kAccessBillboard:
            // A Billboard device is served only for its Power Delivery component, and always by
            // the KvPd class.
            if (type == ComponentType::PD) return ProgrammerKind::KvPd;
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

void IspCtrlManager::SetCallback(const CallbackRecord* record) {
    m_callback = record;
    for (std::unique_ptr<IspCtrl>& programmer : m_slots) {
        if (programmer) programmer->SetCallback(record);
    }
}

IspCtrl* IspCtrlManager::GetIspCtrl(const KvDevice* device, ComponentType type) {
    if (device == nullptr || !device->HasComponent(type)) return nullptr;
    std::optional<ProgrammerKind> needed = NeededKind(*device, type);
    if (!needed) return nullptr;
    std::unique_ptr<IspCtrl>& slot = m_slots[static_cast<size_t>(type)];
    // Slots are keyed by component type, not class: a PD slot holding a TiPd programmer is emptied
    // when the next device's PD needs KvPd.
    if (slot && slot->Kind() != *needed) slot.reset();
    if (!slot) {
        const Factory& factory = m_factories[static_cast<size_t>(*needed)];
        if (!factory) return nullptr;
        slot = factory();
        // A factory that fails, or makes another class than asked, gives no controller.
        if (!slot || slot->Kind() != *needed) {
            slot.reset();
            return nullptr;
        }
    }
    // Set on every call, so a record given after the programmer was made still reaches it.
    slot->SetCallback(m_callback);
    return slot.get();
}

IspCtrl* IspCtrlManager::Held(ComponentType type) const {
    return IsRealComponent(type) ? m_slots[static_cast<size_t>(type)].get() : nullptr;
}

void IspCtrlManager::SetFactory(ProgrammerKind kind, Factory factory) {
    const auto index = static_cast<size_t>(kind);
    if (index < m_factories.size()) m_factories[index] = std::move(factory);
}

}  // namespace kvi
