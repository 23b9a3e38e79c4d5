#pragma once
// A critical section and its scoped guard.
#include "platform/CriticalSection.h"

class UCriticalSection {
public:
    // The spin count matters only on Windows; the platform picks its own.
    explicit UCriticalSection(unsigned spinCount = 0) { (void)spinCount; }
    UCriticalSection(const UCriticalSection&) = delete;
    UCriticalSection& operator=(const UCriticalSection&) = delete;

    void Enter() { m_section.Enter(); }
    bool TryEnter() { return m_section.TryEnter(); }
    void Leave() { m_section.Leave(); }

private:
    platform::CriticalSection m_section;
};

// Holds a section while it lives. Each thread makes its own guard.
class UCriticalSectionLock {
public:
    explicit UCriticalSectionLock(UCriticalSection& section, bool lockNow = true) : m_section(&section) {
        if (lockNow) Lock();
    }
    ~UCriticalSectionLock() { Unlock(); }
    UCriticalSectionLock(const UCriticalSectionLock&) = delete;
    UCriticalSectionLock& operator=(const UCriticalSectionLock&) = delete;

    void Lock() {
        if (m_locked) return;
        m_section->Enter();
        m_locked = true;
    }
    bool TryLock() {
        if (!m_locked) m_locked = m_section->TryEnter();
        return m_locked;
    }
    void Unlock() {
        if (!m_locked) return;
        m_section->Leave();
        m_locked = false;
    }
    bool Locked() const { return m_locked; }

private:
    UCriticalSection* m_section;
    bool m_locked = false;
};
