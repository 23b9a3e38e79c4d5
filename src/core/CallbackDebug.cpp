/*
 * Formats messages into one fixed buffer, hands them to the copied client callback when enabled
 * and to the log regardless, and turns progress into whole percents remembered in m_percent so
 * that repeats are dropped; events go out as an event type plus a pointer to the text or to
 * m_percent.
 */
#include "core/CallbackDebug.h"

#include <cstdarg>
#include <cstdio>

namespace kvi {
namespace {

int EventTypeOf(uint32_t flags) {
    // Checked in this order, so flags with both the error and the result bit report as error text.
    if (flags & kLogError) return kCbErrorText;
    if (flags & kLogResult) return kCbResultText;
    if (flags & kLogTrace) return kCbStepTrace;
    return kCbInfoText;
}

}  // namespace

void CallbackDebug::SetCallbackRecord(const CallbackRecord* record) {
    if (record == nullptr) {
        ClearCallback();
        return;
    }
    m_record = *record;
    m_enabled = m_record.context != nullptr && m_record.function != nullptr;
}

void CallbackDebug::ClearCallback() {
    m_record = CallbackRecord{};
    m_enabled = false;
}

void CallbackDebug::EnableWhenFunctionSet() { m_enabled = m_record.function != nullptr; }

void CallbackDebug::DebugPrint(uint32_t flags, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_message, sizeof(m_message), format, args);  // longer text is cut at 255
    va_end(args);
    // The callback gets a pointer into m_message, which the next call overwrites.
    if (m_enabled) m_record.function(m_record.context, EventTypeOf(flags), m_message);
    Log(flags, "%s\n", m_message);
}

void CallbackDebug::Progress(uint64_t done, uint64_t total, const char* label) {
    if (total == 0) return;  // no percent of nothing
    // Example: 37 of 200 is 3700 / 200 = 18 percent; 38 of 200 gives 19.
    const uint32_t percent = static_cast<uint32_t>(done * 100 / total);
    if (percent == m_percent) return;
    m_percent = percent;
    if (m_enabled) {
        m_record.function(m_record.context, kCbProgress, &m_percent);
    } else {
        Log(kLogEcho, "\r%s----%llu/%llu(%u%%%%).", label != nullptr ? label : "",
            static_cast<unsigned long long>(done), static_cast<unsigned long long>(total), percent);
    }
}

void CallbackDebug::ResetProgress() {
    m_percent = 0;
    if (m_enabled) m_record.function(m_record.context, kCbProgress, &m_percent);
}

void CallbackDebug::StepProgress(bool done) {
    if (done) {
        m_percent = 100;
    } else {
        m_percent += 5;
        // From 95 the step reaches 100; from 100 it goes to 105 and wraps to 0.
        if (m_percent > 100) m_percent = 0;
    }
    if (m_enabled) {
        m_record.function(m_record.context, kCbProgress, &m_percent);
    } else {
        Log(kLogEcho, ".");
    }
}

void CallbackDebug::RaiseEvent(int eventType, void* data) {
    if (m_record.function != nullptr) m_record.function(m_record.context, eventType, data);
}

}  // namespace kvi
