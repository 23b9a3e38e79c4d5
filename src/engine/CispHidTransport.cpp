// The HID path of the senders ("HIDRule"). The feature-report transport is not part of this
// build yet: a request meant for it fails, with a clear text, instead of going to the filter driver.
#include "core/Log.h"
#include "engine/Cisp.h"

bool CISP::SendHidCommand(uint8_t* request, uint32_t length) {
    (void)request;
    (void)length;
    Fail("HID transport is not available!");
    return false;
}
