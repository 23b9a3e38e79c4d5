/*
 * Copies a GUID field by field between the system's type and the Windows type, so neither depends
 * on the other's layout. The eight trailing bytes move as one block.
 */
#include "platform/win32/GuidLayout.h"

#include <cstring>

namespace platform::win32 {

GUID ToGuid(const Guid& guid) {
    GUID out;
    out.Data1 = guid.data1;
    out.Data2 = guid.data2;
    out.Data3 = guid.data3;
    std::memcpy(out.Data4, guid.data4, sizeof out.Data4);
    return out;
}

Guid FromGuid(const GUID& guid) {
    Guid out;
    out.data1 = guid.Data1;
    out.data2 = guid.Data2;
    out.data3 = guid.Data3;
    std::memcpy(out.data4, guid.Data4, sizeof out.data4);
    return out;
}

}  // namespace platform::win32
