// The HID path of the senders ("HIDRule"): the request goes to the hub's HID interface as feature
// reports, a read exactly when bmRequestType is 0xC0. The transport is made on the first such
// request and freed with the driver handle (CloseDevice).
#include "core/Log.h"
#include "engine/Cisp.h"
#include "engine/HidTransport.h"

bool CISP::SendHidCommand(uint8_t* request, uint32_t length) {
    if (request == nullptr || length < kvflt::kRequestHeaderSize ||
        length < kvflt::kRequestHeaderSize + kvflt::ReadSetup(request).wLength) {
        Fail("HID request buffer is shorter than its request!");
        return false;
    }
    if (!m_hidTransport) m_hidTransport = std::make_unique<kvi::HidTransport>();
    const bool read = request[kvflt::kRequestTypeOffset] == kvflt::kRequestTypeVendorIn;
    return m_hidTransport->SendHidCommand(request, read ? kvi::HidTransport::kRead : kvi::HidTransport::kWrite);
}
