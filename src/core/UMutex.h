/*
 * UMutex owns a platform mutex until Close frees it; from then on Lock and Unlock fail. UMutexLock
 * locks on construction and unlocks on destruction, and it remembers whether it holds the mutex,
 * so neither step happens twice.
 */
#pragma once
// An unnamed mutex and its scoped guard.
#include <memory>

#include "platform/Mutex.h"

class UMutex {
public:
    UMutex() : m_mutex(std::make_unique<platform::Mutex>()) {}
    void Close() { m_mutex.reset(); }
    bool Lock() {
        if (!m_mutex) return false;
        m_mutex->Lock();
        return true;
    }
    bool Unlock() { return m_mutex && m_mutex->Unlock(); }

private:
    std::unique_ptr<platform::Mutex> m_mutex;
};

class UMutexLock {
public:
    explicit UMutexLock(UMutex& mutex) : m_mutex(&mutex) { Lock(); }
    ~UMutexLock() { Unlock(); }
    UMutexLock(const UMutexLock&) = delete;
    UMutexLock& operator=(const UMutexLock&) = delete;

    void Lock() {
        if (!m_locked) m_locked = m_mutex->Lock();
    }
    void Unlock() {
        // A failed unlock leaves the guard marked as locked.
        if (m_locked && m_mutex->Unlock()) m_locked = false;
    }
    bool Locked() const { return m_locked; }

private:
    UMutex* m_mutex;
    bool m_locked = false;
};
