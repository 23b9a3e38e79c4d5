/*
 * Turns WM_DEVICECHANGE messages into DeviceBroadcast values and hands them to subscribers.
 * Subscribe starts a Listener whose own thread registers a window class, creates a hidden window,
 * registers it for notifications of the interface class and then pumps messages. The window
 * procedure translates each device change and passes it on, dropping interface broadcasts of other
 * classes. Subscriptions get numbers from 1 and are kept in a map under a mutex. Unsubscribe takes
 * a listener out and destroys it, which closes its window and joins its thread.
 */
#include "platform/win32/Win32DeviceNotifications.h"

#include <windows.h>
#include <dbt.h>

#include <cstddef>
#include <cstring>

#include "platform/DeviceTree.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "platform/win32/DeviceInfoSet.h"

namespace platform {
namespace {

DeviceEvent EventOf(WPARAM code) {
    if (code == DBT_DEVICEARRIVAL) return DeviceEvent::Arrival;
    if (code == DBT_DEVICEREMOVECOMPLETE) return DeviceEvent::RemoveComplete;
    return DeviceEvent::Other;
}

// A text of the record that ends at its terminator or at the record's end, whichever comes first.
std::string TextWithin(const char* text, size_t room) { return std::string(text, strnlen(text, room)); }

}  // namespace

DeviceBroadcast TranslateDeviceChange(uintptr_t code, const void* record) {
    DeviceBroadcast b;
    b.event = EventOf(code);
    const auto* header = static_cast<const DEV_BROADCAST_HDR*>(record);
    // A null record, or a header smaller than the header type itself, yields only the event, with
    // kind and name left at their defaults.
    if (header == nullptr || header->dbch_size < sizeof(DEV_BROADCAST_HDR)) return b;
    const size_t size = header->dbch_size;
    const char* bytes = static_cast<const char*>(record);
    if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
        // Too short to name its class: no interface this system listens for.
        constexpr size_t kNameAt = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
        // The class GUID lies before dbcc_name, so a record that reaches kNameAt holds it. When
        // size equals kNameAt, the name is read from zero bytes and comes out empty.
        if (size < kNameAt) return b;
        const auto* item = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(record);
        b.kind = BroadcastKind::DeviceInterface;
        b.interfaceClass = win32::FromGuid(item->dbcc_classguid);
        b.name = TextWithin(bytes + kNameAt, size - kNameAt);
    } else if (header->dbch_devicetype == DBT_DEVTYP_VOLUME) {
        b.kind = BroadcastKind::Volume;
    } else if (header->dbch_devicetype == DBT_DEVTYP_PORT) {
        constexpr size_t kNameAt = offsetof(DEV_BROADCAST_PORT_A, dbcp_name);
        b.kind = BroadcastKind::Port;
        // A port record's name is read only when at least one byte follows the name's offset. A
        // volume record gives nothing beyond its kind.
        if (size > kNameAt) b.name = TextWithin(bytes + kNameAt, size - kNameAt);
    }
    return b;
}

// Owns one hidden window and its message thread. m_ready is a manual-reset event created
// unsignaled; Run sets it once the window exists or has failed.
class Win32DeviceNotifications::Listener {
public:
    Listener(const Guid& interfaceClass, const std::string& windowClass, Handler handler)
        : m_class(interfaceClass),
          m_windowClass(windowClass),
          m_handler(std::move(handler)),
          m_ready(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

    ~Listener() {
        // WM_CLOSE makes DefWindowProcA destroy the window. WM_DESTROY posts the quit message,
        // GetMessageA returns 0, and Run unregisters and returns, so the join below ends.
        if (m_thread.Running()) {
            PostMessageA(m_window, WM_CLOSE, 0, 0);
            m_thread.Join(kInfinite);
        }
        if (m_ready != nullptr) CloseHandle(m_ready);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Starts the window's thread; true once its window listens.
    bool Start() {
        // Run writes m_window before it sets m_ready, so after the wait m_window is the thread's
        // final result. On failure the thread has already returned 1 and is joined here.
        if (m_ready == nullptr || !m_thread.Start([this] { return Run(); })) return false;
        WaitForSingleObject(m_ready, INFINITE);
        if (m_window == nullptr) m_thread.Join(kInfinite);
        return m_window != nullptr;
    }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
        // The listener pointer comes from the window's user data, which OpenWindow sets only after
        // CreateWindowExA returns. Messages sent during creation see null and go to
        // DefWindowProcA.
        auto* self = reinterpret_cast<Listener*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (message == WM_DEVICECHANGE && self != nullptr) {
            self->Deliver(TranslateDeviceChange(w, reinterpret_cast<const void*>(l)));
            return TRUE;
        }
        // Destroying the window ends this thread's message loop.
        if (message == WM_DESTROY) PostQuitMessage(0);
        return DefWindowProcA(window, message, w, l);
    }

    // The class stays registered for the process: listeners of the same name share it, and one
    // that ends must not take it from another that is creating its window.
    bool RegisterWindowClass() const {
        WNDCLASSA c{};
        c.lpfnWndProc = &Listener::WindowProc;
        c.hInstance = GetModuleHandleA(nullptr);
        c.lpszClassName = m_windowClass.c_str();
        // A class already registered under this name also counts as success, since another
        // listener may have registered it first.
        return RegisterClassA(&c) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }

    void Deliver(const DeviceBroadcast& b) {
        // Only interface broadcasts are filtered by class; volume, port and other broadcasts reach
        // every handler.
        if (b.kind == BroadcastKind::DeviceInterface && !SameGuid(b.interfaceClass, m_class)) return;
        m_handler(b);
    }

    HWND OpenWindow() {
        if (!RegisterWindowClass()) return nullptr;
        HWND window = CreateWindowExA(0, m_windowClass.c_str(), "", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                      GetModuleHandleA(nullptr), nullptr);
        if (window == nullptr) return nullptr;
        // The user data is set before the notification registration, so notifications for the
        // interface class find the listener.
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        DEV_BROADCAST_DEVICEINTERFACE_A filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = win32::ToGuid(m_class);
        m_registration = RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        if (m_registration == nullptr) {
            DestroyWindow(window);
            return nullptr;
        }
        return window;
    }

    unsigned Run() {
        m_window = OpenWindow();
        // The event is set after success and failure alike, so Start's infinite wait always ends.
        SetEvent(m_ready);
        if (m_window == nullptr) return 1;
        MSG message;
        // GetMessageA returns -1 on error, so the > 0 test ends the loop on an error as well as on
        // the quit message.
        while (GetMessageA(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        UnregisterDeviceNotification(m_registration);
        return 0;
    }

    const Guid m_class;
    const std::string m_windowClass;
    const Handler m_handler;
    HANDLE m_ready;
    HWND m_window = nullptr;
    HDEVNOTIFY m_registration = nullptr;
    Thread m_thread;
};

Win32DeviceNotifications::Win32DeviceNotifications() = default;
Win32DeviceNotifications::~Win32DeviceNotifications() = default;

Subscription Win32DeviceNotifications::Subscribe(const Guid& interfaceClass, const std::string& listenerName,
                                                 Handler handler) {
    auto listener = std::make_unique<Listener>(interfaceClass, listenerName, std::move(handler));
    // A listener that failed to start is destroyed here, takes no number, and kNoSubscription is
    // returned.
    if (!listener->Start()) return kNoSubscription;
    std::lock_guard<std::mutex> lock(m_lock);
    // Numbers start at 1 and rise by one with each successful subscription.
    const Subscription id = m_next++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void Win32DeviceNotifications::Unsubscribe(Subscription subscription) {
    // An unknown number returns quietly. The listener is moved out under the lock and destroyed
    // when this function returns, after the lock is released, so joining its thread does not hold
    // up other Subscribe or Unsubscribe calls.
    std::unique_ptr<Listener> ending;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_listeners.find(subscription);
        if (it == m_listeners.end()) return;
        ending = std::move(it->second);
        m_listeners.erase(it);
    }
}

}  // namespace platform
