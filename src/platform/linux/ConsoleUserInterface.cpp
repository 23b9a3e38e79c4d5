/*
 * Prints the dialog's changes and its boxes on standard output, keeping each control's last text
 * and position and every shown text under one lock for later queries. A pending press id turns the
 * first enabling of that button into a posted kWmCommand.
 */
#include "platform/linux/ConsoleUserInterface.h"

#include <cstdio>

namespace platform {

void ConsoleUserInterface::PressWhenEnabled(int id) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_pressId = id;
}

void ConsoleUserInterface::Print(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string ConsoleUserInterface::Text(int id) {
    std::lock_guard<std::mutex> lock(m_lock);
    // An unknown id is inserted with an empty text and answers "".
    return m_texts[id];
}

bool ConsoleUserInterface::Showed(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const std::string& shown : m_shown) {
        if (shown == text) return true;
    }
    return false;
}

int ConsoleUserInterface::PresentBox(const MessageBoxRequest& box) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Recorded before printing, so a Showed call made once the box has returned finds it.
        m_shown.push_back(box.text);
    }
    const bool yesNo = (box.flags & kMbButtonMask) == kMbYesNo;
    // An absent caption prints as "Error"; a yes/no box is answered No, and every other button set
    // OK.
    Print("[" + box.caption.value_or("Error") + "] " + box.text + "\n" + (yesNo ? "(answered: No)" : "(answered: OK)"));
    return yesNo ? kIdNo : kIdOk;
}

void ConsoleUserInterface::PresentMessageDialog(const std::string& text, const std::string& caption, Rgb) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_shown.push_back(text);
    }
    Print("[" + caption + "] " + text + "\n(answered: OK)");
}

// Any non-zero handle will do, as 0 means none could be created.
uint64_t ConsoleUserInterface::CreateInstanceMutex(const std::string&, bool& alreadyExisted) {
    alreadyExisted = false;
    return 1;
}

void ConsoleUserInterface::PrimaryScreenSize(int& width, int& height) {
    width = 80;
    height = 25;
}

void ConsoleUserInterface::ApplyControl(const ControlChange& change) {
    using Kind = ControlChange::Kind;
    bool press = false;
    std::string name;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        switch (change.kind) {
            case Kind::Title:
                Print("== " + change.text + " ==");
                break;
            case Kind::Text:
                // An empty or unchanged text prints nothing but is still stored, so Text answers
                // the last one set.
                if (!change.text.empty() && m_texts[change.id] != change.text) Print(change.text);
                m_texts[change.id] = change.text;
                break;
            case Kind::Progress:
                // A position of 0 never prints; positions start at 0 in the map, so the first
                // non-zero value of a bar prints.
                if (m_positions[change.id] != change.value && change.value != 0)
                    Print("  [" + std::to_string(change.value) + "%]");
                m_positions[change.id] = change.value;
                break;
            case Kind::Enable:
                // Only an enabling of the pending id presses, and resetting it to -1 makes the
                // press happen once; the printed name is the button's last text.
                press = change.value != 0 && change.id == m_pressId;
                if (press) m_pressId = -1;
                name = m_texts[change.id];
                break;
            case Kind::Show:
            case Kind::DialogIcon:
            case Kind::ButtonIcon:  // a text console shows no pictures
                break;
        }
    }
    // The command is posted after m_lock is released, so the dialog gets it from its queue and not
    // while this lock is held.
    if (press) {
        Print("(pressing " + name + ")");
        PostToDialog(kWmCommand, static_cast<uintptr_t>(change.id), 0);
    }
}

}  // namespace platform
