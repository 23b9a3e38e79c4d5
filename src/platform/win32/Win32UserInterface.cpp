/*
 * Runs the program's main dialog and lets other threads act on it. RunDialog shows the modal
 * dialog on the calling thread, which becomes the UI thread. MainDialogProc routes each message to
 * Dispatch, which handles the host's own messages and owner-drawn buttons and passes the rest to
 * the IDialogHandler. Other threads reach the dialog through CallAcross, which posts a CrossCall
 * and waits until the UI thread has run it, or through OwnThreadRequest, which posts end and timer
 * work without waiting. WM_DESTROY sets destroying_, which releases waiting callers and refuses
 * new cross-thread work.
 */
#include "platform/win32/Win32UserInterface.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <optional>

#include "platform/win32/Win32Text.h"

namespace platform {

namespace {

// Resource and control ids for the dialogs, the message text field and the program icon.
constexpr int kMainDialogResource = 103;
constexpr int kMessageDialogResource = 151;
constexpr int kMessageTextControl = 1076;
constexpr int kProgramIconResource = 153;

// The host's own messages to its dialog, above the range the system uses.
constexpr UINT kRunWork = WM_APP + 0x300;   // lParam: the call to run (a CrossCall)
constexpr UINT kEndWork = WM_APP + 0x301;   // wParam: the code
constexpr UINT kSetTimerWork = WM_APP + 0x302;  // wParam: the id, lParam: the period
constexpr UINT kKillTimerWork = WM_APP + 0x303;  // wParam: the id

// The face of the dialog's flat buttons (the banner and the status line): filled, without border
// or focus rectangle, with the text centred in white, which stays legible on the dark face.
constexpr COLORREF kButtonFace = RGB(21, 66, 139);
constexpr COLORREF kButtonText = RGB(255, 255, 255);

// The brush is created and deleted on every paint; button text is cut to 511 characters.
void DrawFlatButton(const DRAWITEMSTRUCT& item) {
    const HBRUSH face = CreateSolidBrush(kButtonFace);
    FillRect(item.hDC, &item.rcItem, face);
    DeleteObject(face);
    wchar_t text[512] = {};
    const int length = GetWindowTextW(item.hwndItem, text, 512);
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, kButtonText);
    RECT area = item.rcItem;
    DrawTextW(item.hDC, text, length, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// The width of an icon's image in pixels (0 when it has none).
int IconWidth(HICON icon) {
    // GetIconInfo hands over copies of the icon's bitmaps, which are deleted here. The width comes
    // from the colour bitmap, or from the mask when there is no colour bitmap. If GetObjectW
    // fails, the zeroed bitmap gives 0.
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return 0;
    BITMAP bitmap{};
    GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
    return bitmap.bmWidth;
}

// An image button (the picture and the row icons, marked WS_EX_TRANSPARENT in the resource; with
// BS_ICON as the mark, a second start of the program under Wine did not end): transparent, without
// border or focus rectangle: the dialog's background and the button's icon (if any) centred on it,
// at its own size or smaller when the button is smaller. The host keeps the icon: an owner-drawn
// button of the older button class keeps no image.
void DrawImageButton(const DRAWITEMSTRUCT& item, HICON icon) {
    // The background is painted even without an icon, so an empty button shows the dialog face.
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_3DFACE));
    if (icon == nullptr) return;
    const int width = item.rcItem.right - item.rcItem.left;
    const int height = item.rcItem.bottom - item.rcItem.top;
    // Example: a 40×24 button with a 32-pixel icon gets side 24, drawn at offset (8, 0).
    const int side = std::min({width, height, IconWidth(icon)});
    DrawIconEx(item.hDC, item.rcItem.left + (width - side) / 2, item.rcItem.top + (height - side) / 2, icon, side,
               side, 0, nullptr, DI_NORMAL);
}

void DrawOwnerButton(const DRAWITEMSTRUCT& item, HICON icon) {
    // The WS_EX_TRANSPARENT extended style selects image drawing; every other owner-drawn button
    // gets the flat face.
    if ((GetWindowLongW(item.hwndItem, GWL_EXSTYLE) & WS_EX_TRANSPARENT) != 0) {
        DrawImageButton(item, icon);
    } else {
        DrawFlatButton(item);
    }
}

// The program's icon at this size, or null.
HICON LoadProgramIcon(int size) {
    // Without LR_SHARED, each load makes a new icon that must be destroyed, which KeepIcon
    // arranges.
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIconResource),
                                         IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

// What Windows serves only on the dialog's own thread: the end and its timers.
void DoOwnThreadWork(HWND window, UINT work, WPARAM wParam, LPARAM lParam) {
    // The end code travels in wParam and is narrowed back to int, so negative codes survive.
    if (work == kEndWork) ::EndDialog(window, static_cast<INT_PTR>(static_cast<int>(wParam)));
    if (work == kSetTimerWork) ::SetTimer(window, wParam, static_cast<UINT>(lParam), nullptr);
    if (work == kKillTimerWork) ::KillTimer(window, wParam);
}

HWND AsWindow(void* window) { return static_cast<HWND>(window); }
// WindowId carries the HWND value as an integer.
HWND AsWindow(WindowId window) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(window)); }

INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // DialogBoxParamW passes the host as the lParam of WM_INITDIALOG, and it is stored in
    // DWLP_USER. Messages that arrive before it, such as WM_SETFONT, find no host and get the
    // default handling.
    if (message == WM_INITDIALOG) SetWindowLongPtrW(window, DWLP_USER, lParam);
    auto* host = reinterpret_cast<Win32UserInterface*>(GetWindowLongPtrW(window, DWLP_USER));
    if (host == nullptr) return FALSE;
    bool handled = false;
    const intptr_t result = host->Dispatch(window, message, wParam, lParam, handled);
    // Returning TRUE for WM_INITDIALOG lets the system set the default focus.
    if (message == WM_INITDIALOG) return TRUE;
    // The dialog procedure's own return value is this message's answer.
    if (message == WM_QUERYDRAGICON) return static_cast<INT_PTR>(result);
    // Any other answer goes through DWLP_MSGRESULT, which the dialog manager reads when the
    // procedure returns TRUE.
    if (handled) SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
    return handled ? TRUE : FALSE;
}

// The message dialog: its text in its colour and a large font on a transparent background.
struct MessageDialogState {
    std::wstring text;
    std::wstring caption;
    COLORREF colour = 0;
    HFONT font = nullptr;
};

void InitMessageDialog(HWND window, MessageDialogState& state) {
    // Texts longer than 49 characters get the smaller 30-unit font height.
    const int height = state.text.size() > 49 ? 30 : 35;
    // The state owns this font, and WM_DESTROY deletes it.
    state.font = CreateFontW(height, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, L"Microsoft Sans Serif");
    for (int id : {kMessageTextControl, IDOK}) {
        SendDlgItemMessageW(window, id, WM_SETFONT, reinterpret_cast<WPARAM>(state.font), TRUE);
    }
    SetDlgItemTextW(window, kMessageTextControl, state.text.c_str());
    SetWindowTextW(window, state.caption.c_str());
}

INT_PTR CALLBACK MessageDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) SetWindowLongPtrW(window, DWLP_USER, lParam);
    auto* state = reinterpret_cast<MessageDialogState*>(GetWindowLongPtrW(window, DWLP_USER));
    if (state == nullptr) return FALSE;
    switch (message) {
        case WM_INITDIALOG:
            InitMessageDialog(window, *state);
            return TRUE;
        case WM_CTLCOLORSTATIC:
            SetTextColor(reinterpret_cast<HDC>(wParam), state->colour);
            SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
            // The null brush leaves the dialog's own background showing behind the static text.
            return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) ::EndDialog(window, LOWORD(wParam));
            return TRUE;
        case WM_DESTROY:
            if (state->font != nullptr) DeleteObject(state->font);
            state->font = nullptr;
            return FALSE;
        default:
            return FALSE;
    }
}

void RegisterCommonControls() {
    // Registers the progress-bar class that SetProgress drives, and the standard controls, before
    // any dialog is created.
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
}

// An absent caption is passed as NULL (the platform's default), a present one as it is.
std::optional<std::wstring> WideCaption(const std::optional<std::string>& caption) {
    if (!caption) return std::nullopt;
    return win32::Utf8ToWide(*caption);
}

}  // namespace

// A box owned by the dialog is shown on the UI thread: directly when called there, otherwise
// through CallAcross. Without an owner request or a dialog, it is shown unowned on the calling
// thread. The result is MessageBoxW's answer, or 0 when the box is not shown.
int Win32UserInterface::ShowMessageBox(const MessageBoxRequest& box) {
    // During destruction, only the last UI thread may still show boxes; calls from other threads
    // get 0.
    if (BoxesWithheld()) return 0;
    void* window = dialog_.load();
    if (!box.ownedByDialog || window == nullptr) return PresentBox(box, nullptr);
    if (IsUiThread()) return PresentBox(box, window);
    // The dialog's thread shows it; a box that the destruction overtakes is not shown (0).
    return static_cast<int>(
        CallAcross(window, [this, &box](void* target) -> intptr_t { return PresentBox(box, target); }));
}

int Win32UserInterface::PresentBox(const MessageBoxRequest& box, void* owner) {
    const std::wstring text = win32::Utf8ToWide(box.text);
    const std::optional<std::wstring> caption = WideCaption(box.caption);
    return MessageBoxW(AsWindow(owner), text.c_str(), caption ? caption->c_str() : nullptr, box.flags);
}

void Win32UserInterface::ShowMessageDialog(const std::string& text, const std::string& caption, Rgb colour) {
    if (BoxesWithheld()) return;
    RegisterCommonControls();
    MessageDialogState state{win32::Utf8ToWide(text), win32::Utf8ToWide(caption),
                             RGB(colour.red, colour.green, colour.blue), nullptr};
    // Modal and unowned on the calling thread. state lives on this stack frame for the whole
    // dialog.
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kMessageDialogResource), nullptr,
                    MessageDialogProc, reinterpret_cast<LPARAM>(&state));
}

// Blocks until the dialog ends and returns its end code. The thread ids are set before the dialog
// exists. Afterwards uiThread_ is cleared but lastUiThread_ is kept, so BoxesWithheld still
// recognises the former UI thread. destroying_ stays true after the run, refusing cross-thread
// calls until the next RunDialog.
int Win32UserInterface::RunDialog(IDialogHandler& handler) {
    RegisterCommonControls();
    handler_ = &handler;
    destroying_ = false;
    uiThread_ = GetCurrentThreadId();
    lastUiThread_ = GetCurrentThreadId();
    const INT_PTR code = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kMainDialogResource),
                                         nullptr, MainDialogProc, reinterpret_cast<LPARAM>(this));
    // Cleared first, so later calls from other threads find no window.
    dialog_ = nullptr;
    uiThread_ = 0;
    handler_ = nullptr;
    // The window that showed them is gone.
    for (void* icon : icons_) DestroyIcon(static_cast<HICON>(icon));
    icons_.clear();
    buttonIcons_.clear();
    return static_cast<int>(code);
}

intptr_t Win32UserInterface::Dispatch(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                                      bool& handled) {
    const HWND hwnd = AsWindow(window);
    handled = true;
    switch (message) {
        case WM_INITDIALOG:
            // dialog_ is set only here, so cross-thread requests made before the dialog exists are
            // dropped.
            dialog_ = window;
            handler_->OnInitDialog();
            return 0;
        case WM_DESTROY:
            // Destruction is marked before the handler's OnDestroy, so waiting callers are
            // released and no new call is queued while it runs.
            BeginDestruction();
            handler_->OnDestroy();
            return 0;
        case kRunWork:
            RunPostedCall(window, reinterpret_cast<CrossCall*>(lParam));
            return 0;
        case kEndWork:
        case kSetTimerWork:
        case kKillTimerWork:
            DoOwnThreadWork(hwnd, message, wParam, lParam);
            return 0;
        case WM_DRAWITEM:
            // Only button items are drawn here; other owner-drawn controls go to the handler.
            if (reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->CtlType != ODT_BUTTON) break;
            DrawOwnerButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam),
                            static_cast<HICON>(ButtonIcon(static_cast<int>(wParam))));
            // TRUE tells the system that the item has been drawn.
            return TRUE;
        case WM_QUERYDRAGICON:
            // The drag icon is the dialog's big icon, asked of the window itself.
            return SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0);
        default:
            break;
    }
    intptr_t result = 0;
    // The handler sees every message the switch does not take; handled tells MainDialogProc
    // whether to store result.
    if (handler_->OnMessage(message, wParam, lParam, result)) return result;
    handled = false;
    // The default handling: closing and Enter or Escape end the dialog with their id.
    if (message == WM_CLOSE) {
        ::EndDialog(hwnd, IDCANCEL);
        handled = true;
    } else if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        ::EndDialog(hwnd, LOWORD(wParam));
        handled = true;
    }
    return 0;
}

// uiThread_ is 0 outside RunDialog, and no thread has id 0, so no thread counts as the UI thread
// then.
bool Win32UserInterface::IsUiThread() const { return uiThread_.load() == GetCurrentThreadId(); }

bool Win32UserInterface::BoxesWithheld() const { return destroying_ && lastUiThread_.load() != GetCurrentThreadId(); }

// Runs work with the window: directly on the UI thread, otherwise through CallAcross, blocking
// until it has run. Without a dialog, or once destruction has begun, the work is skipped silently.
void Win32UserInterface::OnUiThread(const std::function<void(void* window)>& work) {
    void* window = dialog_.load();
    if (window == nullptr || destroying_) return;
    if (IsUiThread()) {
        work(window);
        return;
    }
    CallAcross(window, [&work](void* target) -> intptr_t {
        work(target);
        return 0;
    });
}

// Hands work to the UI thread through a CrossCall on this stack and waits; it must not be called
// on the UI thread, whose wait would block the thread that runs the call, and every caller checks
// IsUiThread first. The call is registered in waitingCalls_ under callLock_ before posting, so
// RunPostedCall can tell a live call from a stale pointer. Once claimed, the call is waited for to
// its end, because it points into this frame.
intptr_t Win32UserInterface::CallAcross(void* window, const std::function<intptr_t(void* window)>& work) {
    CrossCall call;
    call.work = &work;
    std::unique_lock<std::mutex> lock(callLock_);
    if (destroying_) return 0;
    waitingCalls_.push_back(&call);
    if (PostMessageW(AsWindow(window), kRunWork, 0, reinterpret_cast<LPARAM>(&call))) {
        const auto waiting = [&] {
            return std::find(waitingCalls_.begin(), waitingCalls_.end(), &call) != waitingCalls_.end();
        };
        // Begun calls run to their end, also once the destruction has begun.
        callEnded_.wait(lock, [&] { return call.done || (destroying_ && waiting()); });
    }
    // Given up, or never posted: it will not run (a late message finds it no longer waiting).
    waitingCalls_.erase(std::remove(waitingCalls_.begin(), waitingCalls_.end(), &call), waitingCalls_.end());
    return call.result;
}

// Claims the call by removing it from waitingCalls_ under the lock; the pointer is used only after
// that claim. The work runs without the lock, so it may itself call into the dialog. Its result
// and done are set under the lock before every waiter is woken.
void Win32UserInterface::RunPostedCall(void* window, CrossCall* call) {
    {
        std::lock_guard<std::mutex> lock(callLock_);
        const auto found = std::find(waitingCalls_.begin(), waitingCalls_.end(), call);
        // Given up by its caller (the pointer may be stale): nothing to run.
        if (found == waitingCalls_.end() || destroying_) return;
        waitingCalls_.erase(found);
    }
    const intptr_t result = (*call->work)(window);
    {
        std::lock_guard<std::mutex> lock(callLock_);
        call->result = result;
        call->done = true;
    }
    callEnded_.notify_all();
}

// Set under the lock, so a waiter cannot miss the change between checking its condition and
// sleeping.
void Win32UserInterface::BeginDestruction() {
    {
        std::lock_guard<std::mutex> lock(callLock_);
        destroying_ = true;
    }
    callEnded_.notify_all();
}

// End and timer work from another thread is posted without waiting, unlike CallAcross. It is not
// refused during destruction.
void Win32UserInterface::OwnThreadRequest(unsigned work, uintptr_t wParam, intptr_t lParam) {
    void* window = dialog_.load();
    if (window == nullptr) return;
    if (IsUiThread()) {
        DoOwnThreadWork(AsWindow(window), work, wParam, lParam);
        return;
    }
    PostMessageW(AsWindow(window), work, wParam, lParam);
}

void Win32UserInterface::EndDialog(int code) { OwnThreadRequest(kEndWork, static_cast<WPARAM>(code), 0); }

// Returns the message's answer, or 0 when there is no dialog or destruction has begun.
intptr_t Win32UserInterface::SendToDialog(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    void* window = dialog_.load();
    if (window == nullptr || destroying_) return 0;
    if (IsUiThread()) return SendMessageW(AsWindow(window), message, wParam, lParam);
    return CallAcross(window, [message, wParam, lParam](void* target) -> intptr_t {
        return SendMessageW(AsWindow(target), message, wParam, lParam);
    });
}

// Posts from any thread without waiting, and is not refused during destruction, unlike
// SendToDialog.
bool Win32UserInterface::PostToDialog(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    void* window = dialog_.load();
    return window != nullptr && PostMessageW(AsWindow(window), message, wParam, lParam) != FALSE;
}

void Win32UserInterface::SetTimer(uint32_t id, uint32_t ms) {
    OwnThreadRequest(kSetTimerWork, id, static_cast<LPARAM>(ms));
}

void Win32UserInterface::KillTimer(uint32_t id) { OwnThreadRequest(kKillTimerWork, id, 0); }

// After the redraw, a call on the UI thread pumps every pending message through the dialog. A
// WM_QUIT found there is posted again, so the outer loop still sees it.
void Win32UserInterface::RefreshNow() {
    OnUiThread([](void* window) {
        RedrawWindow(AsWindow(window), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    });
    void* window = dialog_.load();
    if (window == nullptr || !IsUiThread()) return;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (!IsDialogMessageW(AsWindow(window), &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

void Win32UserInterface::SetWindowTitle(const std::string& text) {
    const std::wstring wide = win32::Utf8ToWide(text);
    // wide outlives the work: OnUiThread returns only after the work has run or been dropped.
    OnUiThread([&](void* window) { SetWindowTextW(AsWindow(window), wide.c_str()); });
}

void Win32UserInterface::SetControlText(int id, const std::string& text) {
    const std::wstring wide = win32::Utf8ToWide(text);
    OnUiThread([&](void* window) { SetDlgItemTextW(AsWindow(window), id, wide.c_str()); });
}

void Win32UserInterface::EnableControl(int id, bool enable) {
    OnUiThread([&](void* window) { EnableWindow(GetDlgItem(AsWindow(window), id), enable ? TRUE : FALSE); });
}

void Win32UserInterface::ShowControl(int id, bool show) {
    OnUiThread([&](void* window) { ShowWindow(GetDlgItem(AsWindow(window), id), show ? SW_SHOW : SW_HIDE); });
}

void Win32UserInterface::SetProgress(int id, int percent) {
    OnUiThread([&](void* window) { SendDlgItemMessageW(AsWindow(window), id, PBM_SETPOS, percent, 0); });
}

// Each loaded icon is kept in icons_ until RunDialog ends and destroys it; a failed load returns
// null and keeps nothing.
void* Win32UserInterface::KeepIcon(int size) {
    const HICON icon = LoadProgramIcon(size);
    if (icon != nullptr) icons_.push_back(icon);
    return icon;
}

void* Win32UserInterface::ButtonIcon(int id) const {
    const auto found = buttonIcons_.find(id);
    return found == buttonIcons_.end() ? nullptr : found->second;
}

void Win32UserInterface::ShowDialogIcon() {
    OnUiThread([this](void* window) {
        const HICON big = static_cast<HICON>(KeepIcon(GetSystemMetrics(SM_CXICON)));
        const HICON little = static_cast<HICON>(KeepIcon(GetSystemMetrics(SM_CXSMICON)));
        SendMessageW(AsWindow(window), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
        SendMessageW(AsWindow(window), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(little));
    });
}

void Win32UserInterface::ShowIconOnButton(int id, int size) {
    OnUiThread([this, id, size](void* window) {
        // A second icon for the same button replaces the map entry, while the earlier icon stays
        // in icons_. The invalidation repaints the button through WM_DRAWITEM.
        buttonIcons_[id] = KeepIcon(size);
        InvalidateRect(GetDlgItem(AsWindow(window), id), nullptr, TRUE);
    });
}

// GetLastError is read right after CreateMutexW to learn whether the name already existed. The
// ownership taken at creation is released at once, so the handle only holds the name open. The
// handle value is the token for CloseInstanceMutex, or 0 when creation fails.
uint64_t Win32UserInterface::CreateInstanceMutex(const std::string& name, bool& alreadyExisted) {
    const std::wstring wide = win32::Utf8ToWide(name);
    const HANDLE mutex = CreateMutexW(nullptr, TRUE, wide.c_str());
    alreadyExisted = mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
    if (mutex == nullptr) return 0;
    ReleaseMutex(mutex);
    return reinterpret_cast<uintptr_t>(mutex);
}

void Win32UserInterface::CloseInstanceMutex(uint64_t handle) {
    if (handle != 0) CloseHandle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle)));
}

WindowId Win32UserInterface::FindTopLevelWindow(const std::string& title) {
    const std::wstring wide = win32::Utf8ToWide(title);
    // 0 when no top-level window has exactly this title.
    return reinterpret_cast<uintptr_t>(FindWindowW(nullptr, wide.c_str()));
}

void Win32UserInterface::BringToForeground(WindowId window) { SetForegroundWindow(AsWindow(window)); }

bool Win32UserInterface::IsMinimised(WindowId window) { return IsIconic(AsWindow(window)) != FALSE; }

void Win32UserInterface::Restore(WindowId window) { ShowWindow(AsWindow(window), SW_RESTORE); }

bool Win32UserInterface::WindowSize(WindowId window, int& width, int& height) {
    RECT rect;
    if (!GetWindowRect(AsWindow(window), &rect)) return false;
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
    return true;
}

void Win32UserInterface::PrimaryScreenSize(int& width, int& height) {
    width = GetSystemMetrics(SM_CXSCREEN);
    height = GetSystemMetrics(SM_CYSCREEN);
}

void Win32UserInterface::MoveAndShow(WindowId window, int x, int y) {
    // Keeps the size and z-order; only the position changes, and the window is shown.
    SetWindowPos(AsWindow(window), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
}

}  // namespace platform
