// Small single-purpose hub requests of the identification: the EEPROM-image query with its two
// follow-up reads, and the DP1 register fix-up of USB 2 hubs with bcdDevice 0x0610.
#include <initializer_list>

#include "core/Log.h"
#include "engine/Cisp.h"
#include "engine/EngineErrors.h"
#include "platform/Clock.h"
#include "platform/Host.h"

using namespace kvflt;
using namespace engine_error;

namespace {

// The query sends value 4 and reads one byte. The two pauses come before and after the second
// query.
constexpr uint16_t kEepImageQueryValue = 4;
constexpr uint32_t kEepQueryPauseMs = 200;
constexpr uint32_t kEepQueryAfterMs = 100;
constexpr uint16_t kEepWordLength = 4;

constexpr uint8_t kRegisterRead = 0x72;
constexpr uint8_t kRegisterWrite = 0x73;
constexpr uint16_t kDp1ReadSpace = 4;
constexpr uint16_t kDp1WriteSpace = 1;
constexpr uint16_t kDp1First = 0x0A8E;
constexpr uint16_t kDp1Copied[] = {0x0A96, 0x0A9E, 0x0AA6};

}  // namespace

bool CISP::QueryEepXrom() {
    // The first query goes through SendTwice. A reply byte equal to 1 is what makes the result
    // true.
    RequestBuffer request({kRequestTypeVendorIn, m_readCode, kEepImageQueryValue, 0, 1});
    if (!SendTwice(request.Bytes(), request.Size())) {
        SetLastError(k422ReadData);
        return false;
    }
    // The first reply is kept before the pause, because the second reply overwrites the buffer
    // only when it succeeds.
    uint8_t answer = request.Data()[0];
    platform::Clock().Sleep(kEepQueryPauseMs);
    // The hub is asked once more; when that fails the first answer stands.
    if (SendCommand(request.Bytes(), request.Size()))
        answer = request.Data()[0];
    else
        SetLastError(k422ReadData);
    platform::Clock().Sleep(kEepQueryAfterMs);
    return answer == 1;
}

// Both reads are sent even when the first fails, and each failure sets the error. The replies are
// not kept, and only whether both succeeded is returned.
bool CISP::ReadEepXromWords() {
    struct Word {
        uint16_t value, index;
    };
    bool ok = true;
    for (const Word& w : {Word{0x0100, 0x00FC}, Word{0x0200, 0x001C}}) {
        RequestBuffer request({kRequestTypeVendorIn, m_readCode, w.value, w.index, kEepWordLength});
        if (SendTwice(request.Bytes(), request.Size())) continue;
        SetLastError(k422ReadData);
        ok = false;
    }
    return ok;
}

// Wrapping FixDp1Registers closes the driver in open-per-command mode on every one of its return
// paths, failures included.
int CISP::WriteDp1Registers(int hub) {
    const int result = FixDp1Registers(hub);
    if (OpenPerCommand()) CloseDevice();
    return result;
}

int CISP::FixDp1Registers(int hub) {
    if (OpenPerCommand() && !OpenDevice()) {
        Fail(k301DetectHubFailed);
        return 0;
    }
    if (!SetHubIndex(hub)) {
        SetLastError(kHubIndex);
        Log(kLogError, "Hub index ERROR!\n");
        return 0;
    }
    uint8_t value = 0;
    // The first register is read and then cleared to 0. The value read from it is not written
    // back.
    if (!ReadDp1Register(kDp1First, value) || !WriteDp1Register(kDp1First, 0)) return 0;
    // Each of the other three registers is read and written back with its own value. The first
    // failure stops the sequence and returns 0.
    for (uint16_t reg : kDp1Copied)
        if (!ReadDp1Register(reg, value) || !WriteDp1Register(reg, value)) return 0;
    return 1;
}

bool CISP::ReadDp1Register(uint16_t reg, uint8_t& value) {
    RequestBuffer request({kRequestTypeVendorIn, kRegisterRead, kDp1ReadSpace, reg, 1});
    if (!SendCommand(request.Bytes(), request.Size())) {
        Fail("read DP1 Register Error");
        return false;
    }
    value = request.Data()[0];
    return true;
}

bool CISP::WriteDp1Register(uint16_t reg, uint8_t value) {
    // The value goes out as the single data byte of a vendor-out request.
    RequestBuffer request({kRequestTypeVendorOut, kRegisterWrite, kDp1WriteSpace, reg, 1}, &value);
    if (SendCommand(request.Bytes(), request.Size())) return true;
    Fail("write DP1 Register Error");
    return false;
}
