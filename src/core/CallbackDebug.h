#pragma once
// A reporter's copy of its client's callback record: formats messages, forwards them as callback
// events, logs them, and reports progress only when the whole percent changes.
#include <cstdint>

#include "core/CallbackRecord.h"
#include "core/Log.h"

namespace kvi {

class CallbackDebug {
public:
    CallbackDebug() = default;
    virtual ~CallbackDebug() = default;

    // Copies the client's record (null clears the copy); enabled when it has a context and a function.
    void SetCallbackRecord(const CallbackRecord* record);
    // Clears the copy.
    void ClearCallback();
    // Enabled whenever a function is set, context or not.
    void EnableWhenFunctionSet();
    bool Enabled() const { return m_enabled; }

    void DebugPrint(uint32_t flags, const char* format, ...) LOG_FORMAT_CHECK(3, 4);
    // Reports done/total as a whole percent when it differs from the last one reported.
    void Progress(uint64_t done, uint64_t total, const char* label);
    void ResetProgress();
    // Forgets the last percent without reporting one, so a new run reports each of its percents.
    void RestartProgress() { m_percent = 0; }
    // Completes (100) or advances by 5 (wrapping to 0 beyond 100).
    void StepProgress(bool done);

    uint32_t LastPercent() const { return m_percent; }
    const char* LastMessage() const { return m_message; }
    CallbackRecord& Record() { return m_record; }

protected:
    // Raises an event whenever a function is set (the senders of events 4, 6 and 8 to 12).
    void RaiseEvent(int eventType, void* data);

private:
    void ReportPercent();

    CallbackRecord m_record;
    bool m_enabled = false;
    char m_message[256] = {};
    uint32_t m_percent = 0;
};

}  // namespace kvi
