/*
 * Drives a HidReportChannel through the feature-report sequence of one vendor request, reusing one
 * 65-byte report buffer for every report. Write and Read both begin with SendSetup. The data
 * length is the request's setup wLength, and the data starts at the request's data offset, moving
 * in 64-byte slices. Write carries on after a failed report and returns the combined result, while
 * Read stops at the first slice it cannot fetch.
 */
#include "engine/HidFeatureFraming.h"

#include <algorithm>
#include <cstring>

#include "core/Log.h"
#include "engine/KvFilterProtocol.h"
#include "platform/Clock.h"
#include "platform/Host.h"

namespace kvi {
namespace {

constexpr size_t kSetupBytes = 8;

uint16_t DataLength(const uint8_t* request) { return kvflt::ReadSetup(request).wLength; }

}  // namespace

void HidFeatureFraming::PutSetup(const uint8_t* request) {
    m_report.fill(0);
    // Byte 0 stays 0 as the report ID; the eight setup bytes are copied from the request-type
    // offset onward.
    std::memcpy(m_report.data() + 1, request + kvflt::kRequestTypeOffset, kSetupBytes);
}

bool HidFeatureFraming::SendSetup(const uint8_t* request, const char* failLine) {
    PutSetup(request);
    if (m_channel.SetFeature(m_report)) return true;
    Log(kLogError, failLine, static_cast<int>(m_channel.LastError()));
    return false;
}

bool HidFeatureFraming::Write(const uint8_t* request) {
    bool ok = SendSetup(request, "WriteCommand HidD_SetOutputReport vendor command error %d\n");
    // A setup failure does not stop the data slices or the closing fetch; it only makes the result
    // false.
    const uint16_t length = DataLength(request);
    const uint8_t* data = request + kvflt::kRequestDataOffset;
    for (size_t at = 0; at < length; at += kSliceSize) {
        // A short last slice leaves the bytes behind it as the previous slice left them.
        std::memcpy(m_report.data() + 1, data + at, std::min(kSliceSize, length - at));
        if (!m_channel.SetFeature(m_report)) {
            Log(kLogError, "WriteCommand HidD_SetOutputReport write data error %d\n",
                static_cast<int>(m_channel.LastError()));
            ok = false;
        }
    }
    // The closing fetch goes out with the setup bytes in the buffer. Its failure makes Write fail
    // at once, whatever the slices did.
    PutSetup(request);
    if (!m_channel.GetFeature(m_report)) {
        Log(kLogError, "WriteCommand HidD_SetOutputReport end vendor command Error %d\n",
            static_cast<int>(m_channel.LastError()));
        return false;
    }
    return ok;
}

bool HidFeatureFraming::FetchSlice(uint8_t* into, size_t length) {
    for (int attempt = 0; attempt < kFetchTries; ++attempt) {
        // Clearing leaves byte 0 at 0 as the report ID for the fetch.
        m_report.fill(0);
        if (m_channel.GetFeature(m_report)) {
            std::memcpy(into, m_report.data() + 1, length);
            return true;
        }
        Log(kLogError, "ReadCommand HidD_GetInputReport Error %d\n", static_cast<int>(m_channel.LastError()));
    }
    return false;
}

bool HidFeatureFraming::Read(uint8_t* request) {
    const char* setupFailed = "ReadCommand HidD_SetOutputReport vendor command error %d\n";
    const bool setupOk = SendSetup(request, setupFailed);
    const uint16_t length = DataLength(request);
    // With no reply data there is nothing to fetch, so only the setup report's result counts.
    if (length == 0) return setupOk;
    uint8_t* data = request + kvflt::kRequestDataOffset;
    for (size_t at = 0; at < length; at += kSliceSize) {
        // For example, wLength 100 fetches 64 bytes, then 36; only those bytes are copied out of
        // the report.
        if (!FetchSlice(data + at, std::min(kSliceSize, length - at))) return false;
        platform::Clock().Sleep(0);
    }
    // Only a reply longer than one slice gets the second setup report. Its failure fails the read
    // even when the first setup succeeded.
    if (length > kSliceSize && !SendSetup(request, setupFailed)) return false;
    return setupOk;
}

}  // namespace kvi
