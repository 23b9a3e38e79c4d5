/*
 * Declares the Windows implementation of IGuidSource.
 */
#pragma once
#include "platform/Guid.h"

namespace platform {

// CoCreateGuid.
class Win32GuidSource : public IGuidSource {
public:
    bool Create(Guid& out) override;
};

}  // namespace platform
