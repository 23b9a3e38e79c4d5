// The programmer classes this build offers to the programmer manager. A class that is not listed
// here is absent: the manager answers "no controller" for the components that need it.
#include <memory>

#include "agent/IspCtrlManager.h"
#include "programmers/hub/KvHubCtrl.h"
#include "programmers/mstar/MStarScalerCtrl.h"
#include "programmers/nuvoton/NuvotonMcuCtrl.h"
#include "programmers/pd/KvPdCtrl.h"
#include "programmers/realtek/RealtekScalerCtrl.h"
#include "programmers/ti/TiPdCtrl.h"

namespace kvi {

IspCtrlManager::FactoryTable IspCtrlManager::BuiltProgrammers() {
    FactoryTable table;
    table[static_cast<size_t>(ProgrammerKind::KvHub)] = [] { return std::make_unique<KvHubCtrl>(); };
    table[static_cast<size_t>(ProgrammerKind::KvPd)] = [] { return std::make_unique<KvPdCtrl>(); };
    table[static_cast<size_t>(ProgrammerKind::TiPd)] = [] { return std::make_unique<TiPdCtrl>(); };
    table[static_cast<size_t>(ProgrammerKind::NuvotonMcu)] = [] { return std::make_unique<NuvotonMcuCtrl>(); };
    table[static_cast<size_t>(ProgrammerKind::RealtekScaler)] = [] { return std::make_unique<RealtekScalerCtrl>(); };
    table[static_cast<size_t>(ProgrammerKind::MStarScaler)] = [] { return std::make_unique<CMStarScalerCtrl>(); };
    return table;
}

}  // namespace kvi
