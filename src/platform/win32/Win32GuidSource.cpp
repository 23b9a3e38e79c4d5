/*
 * Asks CoCreateGuid for a new GUID and converts it to the program's Guid; any result other than
 * S_OK fails.
 */
#include "platform/win32/Win32GuidSource.h"

#include <windows.h>
#include <objbase.h>

#include "platform/win32/GuidLayout.h"

namespace platform {

bool Win32GuidSource::Create(Guid& out) {
    GUID g;
    if (CoCreateGuid(&g) != S_OK) return false;
    out = win32::FromGuid(g);
    return true;
}

}  // namespace platform
