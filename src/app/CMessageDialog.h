#pragma once
// The message dialog (resource 151): one text in a colour and a large font, a caption and OK.
#include <string>
#include <utility>

#include "platform/Host.h"
#include "platform/UserInterface.h"

namespace app {

constexpr platform::Rgb kRed{255, 0, 0};

class CMessageDialog {
public:
    CMessageDialog(std::string text, std::string caption, platform::Rgb colour)
        : m_text(std::move(text)), m_caption(std::move(caption)), m_colour(colour) {}
    // Modal, without a parent; returns when OK is pressed.
    void DoModal() const { platform::Ui().ShowMessageDialog(m_text, m_caption, m_colour); }

private:
    std::string m_text;
    std::string m_caption;
    platform::Rgb m_colour;
};

}  // namespace app
