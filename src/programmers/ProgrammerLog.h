#pragma once
// The lines a programmer writes before it hands a failure code back: the failure line of a step,
// and the line that says why an image file is refused.
#include "core/Log.h"
#include "core/ResultCodes.h"

namespace kvi {

class CallbackDebug;

// Logs "<function>() ln:<line> fail!(0x<code>)" at the error level and returns `code`.
Result LogStepFailure(const char* function, int line, Result code);

// Writes "Image refused: <what is wrong with the file>." through the programmer's own DebugPrint at
// the error level (its client shows it, the log keeps it) and returns kImageInvalid. `format` and
// its arguments say what is wrong, without the closing full stop. One line for a file refused
// before its chip is sent anything.
Result RefuseImage(CallbackDebug& programmer, const char* format, ...) LOG_FORMAT_CHECK(2, 3);

}  // namespace kvi
