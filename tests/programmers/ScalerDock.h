#pragma once
// A dock whose hub runs its firmware and carries a scaler behind its I2C bridge, for the scaler
// programmers: the settings file of the program's folder with section "Scaler", the scaler's
// model to inspect, and standard output, standard error and the debugger's strings captured.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "core/CallbackRecord.h"
#include "platform/Console.h"
#include "platform/DebugOutput.h"
#include "platform/Host.h"
#include "programmers/hub/HubUpdateDock.h"
#include "support/CapturedConsole.h"
#include "support/HubImageBuilder.h"

namespace scalerdock {

using Bytes = std::vector<uint8_t>;

using CapturedText = testing_support::CapturedConsole;

class DebugText : public platform::IDebugOutput {
public:
    void Write(std::string_view text) override { lines.emplace_back(text); }
    bool Has(const std::string& text) const {
        for (const std::string& line : lines) {
            if (line == text) return true;
        }
        return false;
    }
    std::vector<std::string> lines;
};

class ScalerDockTest : public hubupdate::HubUpdateTest {
protected:
    // The dock with a series 4 hub running its firmware and a `Chip` of `description` behind it
    // (sharing the dock's settings and logs); returns the chip.
    // The dock's model settings are `modelSettings`.
    template <typename Chip, typename Description>
    Chip& BuildWith(const Description& description) {
        Build(hubupdate::Series4());
        PowerOnWith({{0x0000, testing_support::HubImageBuilder(4).Version(0x0101).Build()}});
        auto chip = std::make_unique<Chip>(description, dock->Settings(), dock->Violations());
        Chip& placed = *chip;
        dock->Hub(0).AttachChip(std::move(chip));
        platform::Host h = platform::Current();
        h.console = &console;
        h.debugOutput = &debug;
        m_captured.emplace(h);
        device = Discover();
        dock->ClearRequests();
        dock->Violations().Clear();
        return placed;
    }

    // Section "Scaler" of the settings file in the program's folder.
    void ScalerSettings(const std::string& lines) { m_scratch.Write("KVHub.ini", "[Scaler]\r\n" + lines + "\r\n"); }

    // An item of type Scaler for a file holding `image`, with the default alteration flags.
    kvi::IspItem& Item(const Bytes& image, const std::string& name = "scaler.bin") {
        item = kvi::IspItem{};
        item.Type = kvi::ComponentType::Scaler;
        item.FwPath = WriteImage(name, image);
        return item;
    }

    // The USB requests since the log was last cleared, as their setups.
    std::vector<sim::UsbSetup> Setups() const {
        std::vector<sim::UsbSetup> setups;
        for (const sim::RequestLogEntry& e : dock->UsbRequests()) setups.push_back(e.setup);
        return setups;
    }

    // What a programmer reported through its callback: texts, percents, the versions of event 4
    // and the number of event 8.
    struct Reports {
        std::vector<std::pair<int, std::string>> texts;
        std::vector<uint32_t> percents;
        std::vector<uint32_t> versions;
        int componentDone = 0;

        static void Collect(void* context, int type, void* data) {
            Reports& self = *static_cast<Reports*>(context);
            if (type == kCbProgress) {
                self.percents.push_back(*static_cast<uint32_t*>(data));
            } else if (type == kCbVersionRead) {
                self.versions.push_back(static_cast<kvi::IspItem*>(data)->Version);
            } else if (type == kCbComponentDone) {
                ++self.componentDone;
            } else {
                self.texts.emplace_back(type, static_cast<const char*>(data));
            }
        }
        bool Said(const std::string& text) const {
            for (const auto& t : texts) {
                if (t.second == text) return true;
            }
            return false;
        }
    };
    // Hands the programmer a callback record that collects into `reports`.
    void Listen(kvi::IspCtrl& ctrl) {
        m_record.context = &reports;
        m_record.function = &Reports::Collect;
        ctrl.SetCallback(&m_record);
    }

    std::string Violations() {
        std::string text;
        for (const sim::Violation& v : dock->Violations().Entries()) text += v.detail + "\n";
        return text;
    }

    CapturedText console;
    DebugText debug;
    std::unique_ptr<kvi::KvDevice> device;
    kvi::IspItem item;
    Reports reports;

private:
    CallbackRecord m_record;
    std::optional<platform::ScopedHost> m_captured;
};

}  // namespace scalerdock
