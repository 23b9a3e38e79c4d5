// The Windows dialog host: the real dialogs from the program's resources, driven from another
// thread the way the update run's worker drives them.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "platform/Event.h"
#include "platform/Thread.h"
#include "platform/win32/Win32UserInterface.h"

namespace {

using namespace platform;

// Timer ids that the handlers tell apart in kWmTimer: kTickTimer is the worker's counted timer,
// and kWatchdogTimer ends a hung dialog.
constexpr uint32_t kTickTimer = 7;
constexpr uint32_t kWatchdogTimer = 8;
// Private messages above kWmUser: kPing is only recorded, and kQuestion is answered with twice its
// wParam.
constexpr uint32_t kPing = kWmUser + 1;
constexpr uint32_t kQuestion = kWmUser + 2;
// Control ids of the dialog resource as the tests use them: a text control, a button that can be
// disabled, a progress bar read with PBM_GETPOS, and a picture button.
constexpr int kText = 1034;
constexpr int kStart = 1020;
constexpr int kBar = 1047;
constexpr int kPicture = 1053;

// Waits up to five seconds for a top-level window of this process with this title (another
// program under the same Wine, such as the shipped program's run, may show one of that title).
HWND WaitForWindow(const wchar_t* title) {
    // 500 rounds with a 10 ms sleep after each gives roughly the five seconds.
    for (int i = 0; i < 500; ++i) {
        // With no parent given, FindWindowExW walks the top-level windows that have this title,
        // each search starting after the window found before.
        for (HWND window = FindWindowExW(nullptr, nullptr, nullptr, title); window != nullptr;
             window = FindWindowExW(nullptr, window, nullptr, title)) {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == GetCurrentProcessId()) return window;
        }
        Sleep(10);
    }
    return nullptr;
}

std::wstring WindowTitle(HWND window) {
    // Zero-filled, so a failed read gives an empty string. Titles of 256 characters or more are
    // cut short.
    wchar_t buffer[256] = {};
    GetWindowTextW(window, buffer, 256);
    return buffer;
}

std::wstring ControlText(HWND dialog, int id) {
    wchar_t buffer[256] = {};
    GetDlgItemTextW(dialog, id, buffer, 256);
    return buffer;
}

// What the dialog's side saw, each on the thread that called it.
class RecordingHandler : public IDialogHandler {
public:
    explicit RecordingHandler(IUserInterface& ui) : ui_(ui) {}
    void OnInitDialog() override {
        // Recorded so that every later callback can be compared with the thread that initialised
        // the dialog.
        initThread = GetCurrentThreadId();
        ui_.SetTimer(kWatchdogTimer, 10000);  // never hangs the run when the worker fails
        initialised.Set();
    }
    bool OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t& result) override {
        // Counts each call made on any thread other than the dialog's. The test expects none.
        if (GetCurrentThreadId() != initThread) foreignCalls++;
        // Ending with -1 makes a hung run fail the check on RunDialog's result instead of blocking
        // the suite.
        if (message == kWmTimer && wParam == kWatchdogTimer) ui_.EndDialog(-1);
        // Only the third tick sets threeTicks. Later ticks before KillTimer do not set it again.
        if (message == kWmTimer && wParam == kTickTimer && ++ticks == 3) threeTicks.Set();
        if (message == kPing) pinged = true;
        // Returning false leaves every other message to default handling. Only kQuestion is
        // answered here.
        if (message != kQuestion) return false;
        // Twice wParam: the worker sends 21 and expects 42 back.
        result = static_cast<intptr_t>(wParam) * 2;
        return true;
    }
    void OnDestroy() override {
        destroyed = true;
        if (GetCurrentThreadId() != initThread) foreignCalls++;
    }

    DWORD initThread = 0;
    std::atomic<int> foreignCalls{0};
    std::atomic<int> ticks{0};
    std::atomic<bool> pinged{false};
    std::atomic<bool> destroyed{false};
    // threeTicks resets when its one waiter is released. initialised is manual-reset and stays set
    // for every waiter.
    Event threeTicks{false, false};
    Event initialised{true, false};

private:
    IUserInterface& ui_;
};

TEST(Win32UserInterfaceTest, AnotherThreadDrivesTheControlsTheTimerAndTheEndOfTheDialog) {
    Win32UserInterface ui;
    RecordingHandler handler(ui);
    std::wstring text;
    bool startEnabled = true;
    bool barShown = false;
    LRESULT barPosition = -1;
    intptr_t answer = 0;
    bool ticked = false;
    Thread worker;
    ASSERT_TRUE(worker.Start([&]() -> unsigned {
        // The worker first waits for the dialog window and then for OnInitDialog, so it never
        // drives a dialog that is only half set up.
        const HWND dialog = WaitForWindow(L"ISP Docking");
        // Exit code 1 is the signal that the dialog never appeared; the test reports it through
        // worker.ExitCode.
        if (dialog == nullptr || handler.initialised.Wait(5000) != WaitResult::Signaled) return 1;
        // FindTopLevelWindow gives the handle as an integer, which is turned back into an HWND to
        // read its title.
        EXPECT_EQ(WindowTitle(reinterpret_cast<HWND>(static_cast<uintptr_t>(ui.FindTopLevelWindow("ISP Docking")))),
                  L"ISP Docking");
        // UTF-8 bytes for a German word and two CJK characters; the control must end up with the
        // UTF-16 text checked after the run.
        ui.SetControlText(kText, "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC");
        text = ControlText(dialog, kText);
        ui.EnableControl(kStart, false);
        // Each effect is read back with plain Win32 calls on the dialog, not through ui, so the
        // test checks what the controls actually show.
        startEnabled = IsWindowEnabled(GetDlgItem(dialog, kStart)) != FALSE;
        ui.ShowControl(kBar, true);
        // Reads the WS_VISIBLE style bit itself, which shows whether the bar was shown regardless
        // of its parent's state.
        barShown = (GetWindowLongW(GetDlgItem(dialog, kBar), GWL_STYLE) & WS_VISIBLE) != 0;
        ui.SetProgress(kBar, 40);
        barPosition = SendDlgItemMessageW(dialog, kBar, PBM_GETPOS, 0, 0);
        ui.SetTimer(kTickTimer, 20);
        // A 20 ms timer needs only about 60 ms for three ticks. Five seconds leaves ample room on
        // a slow host.
        ticked = handler.threeTicks.Wait(5000) == WaitResult::Signaled;
        ui.KillTimer(kTickTimer);
        EXPECT_TRUE(ui.PostToDialog(kPing, 0, 0));
        // Blocks until the handler on the dialog's thread has answered, so answer is 42 when it
        // returns.
        answer = ui.SendToDialog(kQuestion, 21, 0);
        // The dialog ends with 17 from this thread, and RunDialog on the main thread returns that
        // value.
        ui.EndDialog(17);
        return 0;
    }));

    // RunDialog shows the dialog on this thread and blocks until it ends. That is why the worker
    // was started before it.
    EXPECT_EQ(ui.RunDialog(handler), 17);
    ASSERT_TRUE(worker.Join(10000));
    EXPECT_EQ(worker.ExitCode(), 0u) << "the dialog was never shown";
    EXPECT_EQ(text, L"Gr\u00FC\u00DF" L"e \u65E5\u672C") << "UTF-8 reaches the control as UTF-16";
    EXPECT_FALSE(startEnabled);
    EXPECT_TRUE(barShown);
    EXPECT_EQ(barPosition, 40);
    EXPECT_TRUE(ticked) << "a timer set from another thread ticks on the dialog";
    EXPECT_TRUE(handler.pinged);
    EXPECT_EQ(answer, 42);
    EXPECT_TRUE(handler.destroyed);
    EXPECT_EQ(handler.initThread, GetCurrentThreadId()) << "the running thread is the dialog's";
    EXPECT_EQ(handler.foreignCalls, 0) << "the handler runs on the dialog's thread only";
    // Once the dialog has ended, a send gives 0 and a post fails.
    EXPECT_EQ(ui.SendToDialog(kQuestion, 1, 0), 0) << "no dialog runs any more";
    EXPECT_FALSE(ui.PostToDialog(kPing, 0, 0));
}

// A dialog whose destruction waits for the thread that works for it, as the main dialog waits for
// its worker, and which is closed while that thread is sending to it.
class ClosingHandler : public IDialogHandler {
public:
    ClosingHandler(IUserInterface& ui, Thread& sender, Event& sending) : ui_(ui), sender_(sender), sending_(sending) {}
    void OnInitDialog() override {
        ui_.SetTimer(kWatchdogTimer, 10000);
        initialised.Set();
    }
    bool OnMessage(uint32_t message, uintptr_t wParam, intptr_t, intptr_t& result) override {
        if (message == kWmTimer && wParam == kWatchdogTimer) ui_.EndDialog(-1);
        if (message == kQuestion) {
            // kQuestion is answered at once, so a send of it that reaches the handler returns
            // without delay.
            result = 1;
            return true;
        }
        if (message != kPing) return false;
        // The dialog is ending when the other thread's send sets out.
        ui_.EndDialog(5);
        // Releases the sender, which then signals sending and makes its send while the dialog is
        // already ending.
        send.Set();
        // The 200 ms pause after sending is signalled keeps this handler busy, so the sender's
        // call is already under way when destruction begins.
        if (sending_.Wait(5000) == WaitResult::Signaled) Sleep(200);
        return true;
    }
    // Joins the sender for up to 5 s. joined is true only if the sender's pending call returned
    // while the window was being destroyed.
    void OnDestroy() override { joined = sender_.Join(5000); }

    Event initialised{true, false};
    Event send{true, false};
    std::atomic<bool> joined{false};

private:
    IUserInterface& ui_;
    Thread& sender_;
    Event& sending_;
};

TEST(Win32UserInterfaceTest, ASendOnItsWayWhenTheDialogClosesComesBackSoTheDestructionCanWaitForItsThread) {
    const struct {
        const char* name;
        std::function<void(IUserInterface&)> send;
    } cases[] = {
        {"a message sent to the dialog", [](IUserInterface& ui) { ui.SendToDialog(kQuestion, 1, 0); }},
        {"a control's text", [](IUserInterface& ui) { ui.SetControlText(kText, "late"); }},
        // Shown by the dialog's own thread, so it is given up with the sends of its destruction.
        {"a box owned by the dialog",
         [](IUserInterface& ui) { ui.ShowMessageBox({"late", std::string("Warning"), kMbOk, true}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Win32UserInterface ui;
        Thread sender;
        Event sending{true, false};
        ClosingHandler handler(ui, sender, sending);
        ASSERT_TRUE(sender.Start([&]() -> unsigned {
            // The order is: wait for init, post kPing, wait for the handler's go-ahead, announce
            // sending, and then make the send under test.
            if (handler.initialised.Wait(5000) != WaitResult::Signaled) return 1;
            ui.PostToDialog(kPing, 0, 0);
            if (handler.send.Wait(5000) != WaitResult::Signaled) return 1;
            sending.Set();
            c.send(ui);
            return 0;
        }));
        // 5 comes from EndDialog in the kPing handler. The watchdog would give -1 instead.
        EXPECT_EQ(ui.RunDialog(handler), 5);
        EXPECT_TRUE(handler.joined) << "the sending thread ended while the dialog was destroyed";
        // Where it did not, a send still waiting is let through to the window now gone.
        for (int i = 0; i < 500 && !sender.Join(10); ++i) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        }
        // 0 means every wait in the sender succeeded and its send returned.
        EXPECT_EQ(sender.ExitCode(), 0u);
    }
}

// Ends the dialog at once and, in its destruction, waits for the other thread (at most 5 s).
class EndingHandler : public IDialogHandler {
public:
    EndingHandler(IUserInterface& ui, Thread& other) : ui_(ui), other_(other) {}
    // Ending during initialisation makes destruction begin right away.
    void OnInitDialog() override { ui_.EndDialog(6); }
    bool OnMessage(uint32_t, uintptr_t, intptr_t, intptr_t&) override { return false; }
    void OnDestroy() override {
        // Set before the join, so the other thread tries its boxes only once destruction has
        // begun, while this thread is blocked waiting for it.
        destroying.Set();
        joined = other_.Join(5000);
    }

    Event destroying{true, false};
    std::atomic<bool> joined{false};

private:
    IUserInterface& ui_;
    Thread& other_;
};

BOOL CALLBACK PressOk(HWND window, LPARAM) {
    // Posting IDOK closes a box as if OK were pressed. Returning TRUE keeps the enumeration going
    // over the thread's windows.
    PostMessageW(window, WM_COMMAND, IDOK, 0);
    return TRUE;
}

// Closes every window of thread `thread` (a box that should not have been shown), for up to 5 s.
void CloseWindowsOf(DWORD thread, Thread& owner) {
    // Each round waits 10 ms for the owner to end and then presses OK on all of its windows, for
    // up to 500 rounds.
    for (int i = 0; i < 500 && !owner.Join(10); ++i) EnumThreadWindows(thread, &PressOk, 0);
}

TEST(Win32UserInterfaceTest, NoBoxOfAnotherThreadIsShownOnceTheDialogsDestructionHasBegun) {
    Win32UserInterface ui;
    Thread other;
    EndingHandler handler(ui, other);
    std::atomic<DWORD> otherId{0};
    std::atomic<int> answers{-1};
    ASSERT_TRUE(other.Start([&]() -> unsigned {
        otherId = GetCurrentThreadId();
        if (handler.destroying.Wait(5000) != WaitResult::Signaled) return 1;
        // Both box results are summed, so 0 means neither box returned an answer.
        int sum = ui.ShowMessageBox({"late", std::string("Warning"), kMbOk, true});
        sum += ui.ShowMessageBox("late", "", kMbIconError | kMbSystemModal);
        // The message dialog's result is not counted; only the join shows whether it held the
        // thread.
        ui.ShowMessageDialog("late", "Warning", Rgb{255, 0, 0});
        answers = sum;
        return 0;
    }));
    EXPECT_EQ(ui.RunDialog(handler), 6);
    EXPECT_TRUE(handler.joined) << "no box held the thread that the destruction waited for";
    // A box that did appear is closed here, so that the other thread can end before its Thread
    // object goes away.
    if (!handler.joined) CloseWindowsOf(otherId, other);
    EXPECT_EQ(answers, 0) << "neither box was answered";
}

// A control as it draws itself, into a bitmap of its client area's size.
class DrawnControl {
public:
    explicit DrawnControl(HWND control) {
        RECT area{};
        GetClientRect(control, &area);
        // A client rectangle starts at 0,0, so its right and bottom edges are its width and
        // height.
        width = area.right;
        height = area.bottom;
        const HDC screen = GetDC(nullptr);
        memory_ = CreateCompatibleDC(screen);
        // Made compatible with the screen rather than with the memory DC, because a bitmap made
        // compatible with a fresh memory DC is monochrome.
        bitmap_ = CreateCompatibleBitmap(screen, width, height);
        ReleaseDC(nullptr, screen);
        // The DC's original bitmap is kept so it can be put back before this bitmap is deleted.
        old_ = SelectObject(memory_, bitmap_);
        // WM_PRINTCLIENT makes the control paint its client area into the memory DC, so the pixels
        // can be read without the window being on screen.
        SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory_), PRF_CLIENT);
    }
    ~DrawnControl() {
        // A bitmap still selected into a DC cannot be deleted, so the original one is restored
        // first.
        SelectObject(memory_, old_);
        DeleteObject(bitmap_);
        DeleteDC(memory_);
    }
    COLORREF At(int x, int y) const { return GetPixel(memory_, x, y); }

    int width = 0;
    int height = 0;

private:
    HDC memory_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

TEST(Win32UserInterfaceTest, TheProgramsIconIsTheDialogsIconAndIsDrawnOnThePictureButton) {
    Win32UserInterface ui;
    RecordingHandler handler(ui);
    HICON big = nullptr, little = nullptr, dragIcon = nullptr;
    int width = 0, height = 0;
    COLORREF corner = 0, dock = 0, belowDock = 0;
    Thread worker;
    ASSERT_TRUE(worker.Start([&]() -> unsigned {
        const HWND dialog = WaitForWindow(L"ISP Docking");
        if (dialog == nullptr || handler.initialised.Wait(5000) != WaitResult::Signaled) return 1;
        ui.ShowDialogIcon();
        ui.ShowIconOnButton(kPicture, 128);
        // Both icon sizes are read straight from the window, which tests what ShowDialogIcon set.
        big = reinterpret_cast<HICON>(SendMessageW(dialog, WM_GETICON, ICON_BIG, 0));
        little = reinterpret_cast<HICON>(SendMessageW(dialog, WM_GETICON, ICON_SMALL, 0));
        // The dialog's answer to WM_QUERYDRAGICON is expected to be the large icon.
        dragIcon = reinterpret_cast<HICON>(SendMessageW(dialog, WM_QUERYDRAGICON, 0, 0));
        const DrawnControl picture(GetDlgItem(dialog, kPicture));
        width = picture.width;
        height = picture.height;
        // The icon's square of 128 pixels, centred: the dock's body lies across its lower half,
        // nothing below the dock.
        const int left = (width - 128) / 2, top = (height - 128) / 2;
        // The control's top-left pixel, checked against the dialog's face colour.
        corner = picture.At(0, 0);
        // For example, a 160×140 picture gives left 16 and top 6, so the dock is sampled at
        // (36,108) and the point below it at (80,128).
        dock = picture.At(left + 20, top + 102);
        belowDock = picture.At(left + 64, top + 122);
        ui.EndDialog(3);
        return 0;
    }));
    EXPECT_EQ(ui.RunDialog(handler), 3);
    ASSERT_TRUE(worker.Join(10000));
    EXPECT_EQ(worker.ExitCode(), 0u) << "the dialog was never shown";
    EXPECT_NE(big, nullptr);
    EXPECT_NE(little, nullptr);
    EXPECT_NE(big, little) << "each at its own size";
    EXPECT_EQ(dragIcon, big) << "the icon dragged for the minimised dialog";
    ASSERT_GE(width, 128) << "the picture has room for the whole icon";
    ASSERT_GE(height, 128);
    // COLOR_3DFACE is the colour of the dialog's face, which the borderless control should let
    // show through.
    const COLORREF background = GetSysColor(COLOR_3DFACE);
    EXPECT_EQ(corner, background) << "no border, no face of its own";
    // An exact colour match only holds when the icon is drawn unscaled.
    EXPECT_EQ(dock, RGB(21, 66, 139)) << "the icon at its own size";
    EXPECT_EQ(belowDock, background) << "the icon's transparent pixels show the dialog";
}

// Shows boxes on the calling thread and reads each one's title: a CBT hook on this thread sees
// the box activated, reads its title and closes it with OK. A watchdog closes any dialog of this
// thread that is still open after five seconds, so a box the hook missed fails the test instead of
// hanging it.
class BoxTitleReader {
public:
    BoxTitleReader() : thread_(GetCurrentThreadId()) {
        // The hook procedure is static and takes no context, so the active reader is reached
        // through current_. Only one reader can be live at a time.
        current_ = this;
        // The hook covers only this thread, where the boxes under test are shown.
        hook_ = SetWindowsHookExW(WH_CBT, &BoxTitleReader::Hook, nullptr, thread_);
    }
    ~BoxTitleReader() {
        if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
        current_ = nullptr;
    }
    bool Hooked() const { return hook_ != nullptr; }

    // The title of the box that `show` showed; nothing when the hook did not see one.
    std::optional<std::wstring> TitleOf(const std::function<void()>& show) {
        // Cleared so that a title left from an earlier box cannot stand in for this one.
        title_.reset();
        Event shown(true, false);
        Thread watchdog;
        // If show has not returned within 5 s, the watchdog presses OK on this thread's dialogs,
        // so show returns with title_ still empty, and the thread ends with 1.
        watchdog.Start([&]() -> unsigned {
            if (shown.Wait(5000) == WaitResult::Signaled) return 0;
            EnumThreadWindows(thread_, &BoxTitleReader::CloseDialog, 0);
            return 1;
        });
        // The box runs modally on this thread, and the hook fires inside its message loop.
        show();
        // Set only after show returns, so that the watchdog ends with 0 and closes nothing.
        shown.Set();
        watchdog.Join(10000);
        return title_;
    }

private:
    static bool IsDialog(HWND window) {
        wchar_t name[16] = {};
        GetClassNameW(window, name, 16);
        // "#32770" is the system dialog class, which message boxes use.
        return std::wstring(name) == L"#32770";
    }
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
        const HWND window = reinterpret_cast<HWND>(wParam);
        // For HCBT_ACTIVATE, wParam is the window being activated. Once title_ is set, later
        // activations within the same TitleOf call are ignored.
        if (code == HCBT_ACTIVATE && current_ != nullptr && !current_->title_ && IsDialog(window)) {
            current_->title_ = WindowTitle(window);
            // Posted rather than sent, so the box closes from its own loop once the activation is
            // done.
            PostMessageW(window, WM_COMMAND, IDOK, 0);
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static BOOL CALLBACK CloseDialog(HWND window, LPARAM) {
        if (IsDialog(window)) PostMessageW(window, WM_COMMAND, IDOK, 0);
        return TRUE;
    }

    // A single static slot shared by every reader. The destructor clears it.
    static inline BoxTitleReader* current_ = nullptr;
    DWORD thread_;
    HHOOK hook_ = nullptr;
    std::optional<std::wstring> title_;
};

TEST(Win32UserInterfaceTest, ABoxsCaptionIsPassedThroughAndAnAbsentOneGivesThePlatformsDefault) {
    Win32UserInterface ui;
    BoxTitleReader reader;
    ASSERT_TRUE(reader.Hooked());
    const struct {
        const char* name;
        std::optional<std::string> caption;
        std::optional<std::wstring> title;  // absent: the platform's default
    } cases[] = {
        {"absent", std::nullopt, std::nullopt},
        {"empty", std::string(), std::wstring()},
        {"given", std::string("Warnung \xC3\xBC"), std::wstring(L"Warnung \u00FC")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int answer = 0;
        // Each case shows the same text with a different caption and expects the box's title back.
        const std::optional<std::wstring> title =
            reader.TitleOf([&] { answer = ui.ShowMessageBox({"Firmware file is not found!", c.caption, kMbOk, false}); });
        ASSERT_TRUE(title.has_value()) << "the box was never seen";
        // The hook closes the box with IDOK, so the answer must be kIdOk.
        EXPECT_EQ(answer, kIdOk);
        if (c.title) {
            EXPECT_EQ(*title, *c.title);
        } else {
            EXPECT_EQ(*title, L"Error") << "the platform's default caption (Wine's and English Windows')";
        }
    }
}

TEST(Win32UserInterfaceTest, TheMessageDialogShowsItsTextAndCaptionUntilOk) {
    Win32UserInterface ui;
    std::wstring text;
    Thread closer;
    ASSERT_TRUE(closer.Start([&]() -> unsigned {
        // The title is given to ShowMessageDialog as UTF-8 and must appear as this UTF-16 text.
        const HWND box = WaitForWindow(L"Warning \u00E9");
        if (box == nullptr) {
            PostMessageW(FindWindowW(L"#32770", nullptr), WM_COMMAND, IDOK, 0);  // never hangs the run
            return 1;
        }
        // Reads the message text from control 1076 of the shown dialog before closing it.
        text = ControlText(box, 1076);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        return 0;
    }));
    // Blocks this thread until the closer posts OK to the dialog.
    ui.ShowMessageDialog("Do not unplug \xC3\xA9", "Warning \xC3\xA9", Rgb{255, 0, 0});
    ASSERT_TRUE(closer.Join(10000));
    EXPECT_EQ(closer.ExitCode(), 0u) << "the message dialog was never shown";
    EXPECT_EQ(text, L"Do not unplug \u00E9");
}

}  // namespace
