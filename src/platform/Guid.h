#pragma once
#include <cstdint>

namespace platform {

// A GUID in its platform layout: the three leading fields as numbers, then eight bytes.
struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
};

class IGuidSource {
public:
    virtual ~IGuidSource() = default;
    virtual bool Create(Guid& out) = 0;
};

}  // namespace platform
