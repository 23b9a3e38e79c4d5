// The programmer classes this build offers to the programmer manager. A class that is not listed
// here is absent: the manager answers "no controller" for the components that need it.
#include "programmers/IspCtrlManager.h"

namespace kvi {

IspCtrlManager::FactoryTable IspCtrlManager::BuiltProgrammers() {
    FactoryTable table;
    return table;
}

}  // namespace kvi
