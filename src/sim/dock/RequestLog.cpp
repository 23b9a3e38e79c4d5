/*
 * Copies out the entries flagged as USB requests in order, leaving the stored log untouched.
 */
#include "sim/dock/RequestLog.h"

namespace sim {

std::vector<RequestLogEntry> RequestLog::UsbRequests() const {
    std::vector<RequestLogEntry> requests;
    for (const RequestLogEntry& e : m_entries) {
        if (e.isUsbRequest) requests.push_back(e);
    }
    return requests;
}

}  // namespace sim
