#pragma once
// The record through which an engine reports to its client: text, progress and questions.
#include <atomic>
#include <cstdint>

// Event types of the callback (its second argument).
enum CallbackEvent : int {
    kCbInfoText = 0,
    kCbResultText = 1,
    kCbStepTrace = 2,
    kCbErrorText = 3,
    kCbVersionRead = 4,
    kCbProgress = 5,
    kCbPdQuestion = 6,
    kCbComponentDone = 8,
    kCbPdBridgeDone = 9,
    kCbPdWriteRetries = 10,
    kCbPdReadRetries = 11,
    kCbPdWinUsbDone = 12,
};

// Answers of the Power Delivery question (event 6): status in, answer out.
enum PdQuestionStatus : uint32_t { kPdSinkReported80 = 1, kPdSinkReported00 = 2, kPdSinkOther = 3 };

using CallbackFunction = void (*)(void* context, int eventType, void* data);

struct CallbackRecord {
    void* context = nullptr;
    CallbackFunction function = nullptr;
    uint8_t percent = 0;
    uint32_t status = 0;  // input of event 6; retry count of events 10 and 11
    uint32_t answer = 0;  // output of event 6: 0 stop, nonzero continue

    uint32_t GetAnswer() const { return answer; }
    // The percent of a record that two threads share: the client's display reads it while the
    // engine's thread starts it again. Every access to such a record's percent goes through these.
    uint8_t SharedPercent() { return std::atomic_ref<uint8_t>(percent).load(std::memory_order_relaxed); }
    void SetSharedPercent(uint8_t value) { std::atomic_ref<uint8_t>(percent).store(value, std::memory_order_relaxed); }
};
