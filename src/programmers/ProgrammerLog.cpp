#include "programmers/ProgrammerLog.h"

#include <cstdarg>
#include <cstdio>

#include "core/CallbackDebug.h"

namespace kvi {

Result LogStepFailure(const char* function, int line, Result code) {
    Log(kLogError, "%s() ln:%d fail!(0x%08X)\n", function, line, static_cast<unsigned>(code));
    return code;
}

Result RefuseImage(CallbackDebug& programmer, const char* format, ...) {
    // What the programmer's line holds, less "Image refused: " and the full stop.
    char reason[224];
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    programmer.DebugPrint(kLogError | kLogEcho, "Image refused: %s.", reason);
    return kImageInvalid;
}

}  // namespace kvi
