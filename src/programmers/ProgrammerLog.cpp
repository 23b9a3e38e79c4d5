#include "programmers/ProgrammerLog.h"

#include "core/Log.h"

namespace kvi {

Result LogStepFailure(const char* function, int line, Result code) {
    Log(kLogError, "%s() ln:%d fail!(0x%08X)\n", function, line, static_cast<unsigned>(code));
    return code;
}

}  // namespace kvi
