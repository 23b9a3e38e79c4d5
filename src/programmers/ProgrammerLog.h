#pragma once
// The failure line that every programmer step writes before it hands a code back.
#include "core/ResultCodes.h"

namespace kvi {

// Logs "<function>() ln:<line> fail!(0x<code>)" at the error level and returns `code`.
Result LogStepFailure(const char* function, int line, Result code);

}  // namespace kvi
