#pragma once
// A flash programmer of the newer programmer path: transfer sizes, flash size, ISP mode, erase,
// read and program, with progress and messages through its callback part.
#include <cstdint>

#include "core/CallbackDebug.h"
#include "core/ResultCodes.h"

namespace kvi {

class IProgramer : public CallbackDebug {
public:
    IProgramer() = default;
    ~IProgramer() override = default;
    IProgramer(const IProgramer&) = delete;
    IProgramer& operator=(const IProgramer&) = delete;

    virtual uint32_t GetReadChunkSize() = 0;
    virtual uint32_t GetWriteChunkSize() = 0;
    virtual uint32_t GetFlashSize() = 0;
    virtual Result EnterIspMode() = 0;
    virtual Result ExitIspMode() = 0;
    virtual Result Erase(uint32_t address, uint32_t length) = 0;
    // The whole chip.
    virtual Result Erase() = 0;
    virtual Result ReadData(uint32_t address, uint8_t* buffer, uint32_t length) = 0;
    virtual Result ProgramData(uint32_t address, const uint8_t* data, uint32_t length) = 0;
};

}  // namespace kvi
