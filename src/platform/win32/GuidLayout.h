#pragma once
// The system's GUID and the GUID of the Windows headers: the same fields, moved one by one.
#include <windows.h>

#include "platform/Guid.h"

namespace platform::win32 {

GUID ToGuid(const Guid& guid);
Guid FromGuid(const GUID& guid);

}  // namespace platform::win32
