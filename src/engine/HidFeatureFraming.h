#pragma once
// One KV_USB_REQUEST carried as HID feature reports: a setup report (report ID 0, then the eight
// setup bytes), the OUT data in slices of 64 bytes, and a closing fetch that tells whether the hub
// took the request; an IN request's reply is fetched slice by slice after its setup report, and a
// request of more than 64 bytes is closed with its setup report once more.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kvi {

// The reports of one HID interface.
class HidReportChannel {
public:
    virtual ~HidReportChannel() = default;
    virtual bool SetFeature(std::span<const uint8_t> report) = 0;
    virtual bool GetFeature(std::span<uint8_t> report) = 0;
    // The platform's error code of the last failed report.
    virtual uint32_t LastError() = 0;
};

class HidFeatureFraming {
public:
    // Report ID byte and 64 bytes of payload.
    static constexpr size_t kReportSize = 65;
    static constexpr size_t kSliceSize = 64;
    // A slice whose fetch keeps failing is fetched this often before the read fails.
    static constexpr int kFetchTries = 3;

    explicit HidFeatureFraming(HidReportChannel& channel) : m_channel(channel) {}

    // `request` is a whole KV_USB_REQUEST (16-byte header, then wLength data bytes). True when
    // every report of the sequence went through; the sequence runs to its end either way.
    bool Write(const uint8_t* request);
    // Fetches the reply into the request's data. False when the setup report failed, a slice
    // could not be fetched in kFetchTries fetches, or the closing report failed.
    bool Read(uint8_t* request);

private:
    // Clears the report and puts the request's setup bytes after the report ID.
    void PutSetup(const uint8_t* request);
    bool SendSetup(const uint8_t* request, const char* failLine);
    bool FetchSlice(uint8_t* into, size_t length);

    HidReportChannel& m_channel;
    std::array<uint8_t, kReportSize> m_report{};
};

}  // namespace kvi
