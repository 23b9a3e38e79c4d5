#pragma once
// The process-wide owner of the programmers: one slot per component type (Hub to Mcu), each
// holding the programmer that the last device asked for needed, replaced when a device needs
// another class.
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "core/CallbackRecord.h"
#include "core/Singleton.h"
#include "programmers/IspCtrl.h"
#include "usb/ComponentType.h"
#include "usb/KvDevice.h"

namespace kvi {

class IspCtrlManager : public Singleton<IspCtrlManager> {
    friend class Singleton<IspCtrlManager>;

public:
    // Creates a programmer of one class; null when it cannot be created.
    using Factory = std::function<std::unique_ptr<IspCtrl>()>;
    using FactoryTable = std::array<Factory, kProgrammerKindCount>;

    virtual ~IspCtrlManager() = default;
    IspCtrlManager(const IspCtrlManager&) = delete;
    IspCtrlManager& operator=(const IspCtrlManager&) = delete;

    // The programmer classes of this build: a factory per kind, empty for the classes the build
    // does not have (the manager has no controller for them).
    static FactoryTable BuiltProgrammers();

    // The class that component `type` of `device` needs, from the device's access kind, chip
    // series and vendor-string features; none when no programmer serves it.
    static std::optional<ProgrammerKind> NeededKind(const KvDevice& device, ComponentType type);

    // Keeps the client's record (not owned; null clears it) and hands it to every programmer held.
    void SetCallback(const CallbackRecord* record);

    // The programmer for component `type` of `device`, owned by the manager and valid until a
    // later call for the same type replaces it or the manager goes. A held programmer of the class
    // the device needs is reused; one of another class is deleted and the slot filled anew. Null
    // (no controller) for a null device, a type the device does not carry, a component no class
    // serves, a class this build lacks, or a failed creation.
    IspCtrl* GetIspCtrl(const KvDevice* device, ComponentType type);

    // The programmer held for `type`, without any check; null when the slot is empty.
    IspCtrl* Held(ComponentType type) const;
    // Replaces the factory of one class (an empty one makes the class absent).
    void SetFactory(ProgrammerKind kind, Factory factory);

private:
    IspCtrlManager() : m_factories(BuiltProgrammers()) {}

    std::array<std::unique_ptr<IspCtrl>, kComponentTypeCount> m_slots;
    FactoryTable m_factories;
    const CallbackRecord* m_callback = nullptr;
};

}  // namespace kvi
