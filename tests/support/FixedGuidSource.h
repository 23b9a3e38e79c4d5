#pragma once
// A GUID source for tests: it gives one GUID (00112233-... as its bytes lie in memory), or fails.
#include "platform/Guid.h"

namespace testing_support {

class FixedGuidSource : public platform::IGuidSource {
public:
    bool Create(platform::Guid& out) override {
        out = guid;
        return ok;
    }
    platform::Guid guid{0x33221100, 0x5544, 0x7766, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
    bool ok = true;
};

}  // namespace testing_support
