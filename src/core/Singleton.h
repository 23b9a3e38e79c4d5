#pragma once
// The accessor pattern of every process-wide object: created on first use under the class's own
// critical section, with its first-use work done under the same section, and destroyed at exit.
//
//   class Foo : public Singleton<Foo> {
//       friend class Singleton<Foo>;
//       Foo();
//       void FirstUse();   // optional: runs once, right after creation, still under the section
//   };
//   Foo* foo = Foo::GetInstance();
//
// Tests reset the instance or inject one of their own.
#include <memory>
#include <utility>

#include "core/UCriticalSection.h"

template <class T>
class Singleton {
public:
    static T* GetInstance() {
        UCriticalSectionLock lock(Section());
        if (!Slot()) {
            Slot().reset(new T());
            if constexpr (requires(T& t) { t.FirstUse(); }) Slot()->FirstUse();
        }
        return Slot().get();
    }

    // Destroys the instance; the next GetInstance creates and loads a fresh one.
    static void ResetInstance() {
        UCriticalSectionLock lock(Section());
        Slot().reset();
    }

    // Replaces the instance (tests); its first-use work is the caller's business.
    static void InjectInstance(std::unique_ptr<T> instance) {
        UCriticalSectionLock lock(Section());
        Slot() = std::move(instance);
    }

protected:
    Singleton() = default;

private:
    static UCriticalSection& Section() {
        static UCriticalSection section(128);
        return section;
    }
    static std::unique_ptr<T>& Slot() {
        static std::unique_ptr<T> instance;
        return instance;
    }
};
