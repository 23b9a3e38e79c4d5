#include "dockupdate/UpdateWorker.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/Clock.h"
#include "platform/FileText.h"
#include "platform/Host.h"
#include "dockupdate/DeviceLine.h"
#include "dockupdate/EmptyScan.h"
#include "dockupdate/FirmwareCheck.h"
#include "platform/TextCodec.h"
#include "programmers/hub/KvHubCtrl.h"
#include "programmers/IspItem.h"
#include "sim/dock/DockFirmware.h"
#include "sim/dock/VirtualDock.h"
#include "support/ProcessWideObjects.h"

namespace dockupdate {
namespace {

constexpr uint32_t kInformationMask = 0xFFFF0000u;
constexpr uint32_t kInformation = 0x70000000u;

// "hub from hub3_0102.bin": the component an item updates and the image it writes.
std::string ItemText(const UpdateItem& item) {
    return std::string(kvi::ComponentSettingsToken(item.type)) + " from " + item.image;
}

// What the program knows of an item's image that a failure's code may not tell: " (the image file
// is empty)" for an empty file, else nothing.
std::string ImageNote(const std::string& image) {
    std::string bytes;
    return platform::ReadFileText(image, bytes) && bytes.empty() ? " (the image file is empty)" : "";
}

// Where the engine's text events end their line.
std::string WithoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

UpdateWorker::UpdateWorker(const UpdateRequest& request, WorkerChannel& channel, sim::VirtualDock& dock)
    : m_request(request), m_channel(channel), m_dock(dock) {
    m_record.context = this;
    m_record.function = &UpdateWorker::OnEvent;
}

UpdateWorker::~UpdateWorker() { Join(); }

bool UpdateWorker::Start() {
    return m_thread.Start([this] {
        const kvi::Result result = Run();
        m_channel.Post({WorkerMessage::Kind::Done, m_failure, static_cast<uint32_t>(result), m_closing});
        return 0u;
    });
}

void UpdateWorker::Join() {
    if (m_thread.Running()) m_thread.Join(platform::kInfinite);
}

bool UpdateWorker::Succeeded(kvi::Result result) {
    const uint32_t code = static_cast<uint32_t>(result);
    return result == kvi::kOk || ((code & kInformationMask) == kInformation && result != kvi::kStoppedPdNotSink);
}

void UpdateWorker::Say(const std::string& text) { m_channel.Post({WorkerMessage::Kind::Text, text, 0, {}}); }

void UpdateWorker::Stop(const std::string& why) {
    m_failure = why;
    Say("Stopped: " + why + ".");
}

kvi::Result UpdateWorker::Run() {
    m_agent = std::make_unique<kvi::DeviceAgent>();
    m_agent->SetCallback(&m_record);
    ReportFirmware("The dock runs:");
    m_before = sim::DockFirmware::ListWithKeptImages(m_dock);
    m_controllersInIspCode = FirmwareCheck::ControllersInIspCode(m_dock);
    kvi::DeviceList list;
    kvi::Result result = m_agent->ScanByType(list, kvi::ComponentType::None, false);
    if (result == kvi::kOk) {
        ReportDevices("Devices before the update:", list);
        const std::string lacking = Lacking(list);
        std::unique_ptr<kvi::KvDevice> device;
        for (std::unique_ptr<kvi::KvDevice>& candidate : list) {
            if (!device && candidate->HasAllComponents(WantedComponents())) device = std::move(candidate);
        }
        if (!lacking.empty()) {
            Stop("the dock has " + lacking + " (no device the scan found carries one)");
            result = kvi::kNoController;
        } else if (!device) {
            Stop("no device of the dock carries every component to update");
            result = kvi::kNoDevice;
        } else {
            result = UpdateDevice(device);
        }
    } else {
        Stop("the scan found no dock: " + WhyTheScanFoundNothing(*m_agent));
    }
    m_agent->ReleaseDeviceList(list);
    const bool replugged = Succeeded(result);
    if (replugged) {
        ReplugAndReport();
        m_everyChipUpdated = CheckFirmware();
    }
    m_agent->ClearCallback();
    m_agent.reset();
    // What a Windows process does at its exit, done while the virtual host is still installed.
    testing_support::ReleaseProcessWideObjects();
    // Without the re-plug, a hub the run left in ISP mode stays there: the run ends saying which.
    if (!replugged) m_closing = FirmwareCheck::LeftInIspMode(m_dock, m_controllersInIspCode);
    return result;
}

// Every item's file is judged before anything is sent; then one item after the other, as the
// tool's dialog updates its rows. The result is the refusal, or the last item's.
kvi::Result UpdateWorker::UpdateDevice(std::unique_ptr<kvi::KvDevice>& device) {
    m_hub = FirmwareCheck::HubOfInstance(m_dock, device->Info().InstanceId);
    std::vector<kvi::IspItem> items = Items();
    int refused = -1;
    kvi::Result result = m_agent->JudgeImageFiles(device.get(), items.data(), static_cast<int>(items.size()), refused);
    if (result != kvi::kOk) {
        ItemFailed(static_cast<size_t>(std::max(refused, 0)));
        return result;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        result = UpdateOne(device, items[i]);
        if (Succeeded(result)) continue;
        ItemFailed(i);
        break;
    }
    return result;
}

void UpdateWorker::ItemFailed(size_t index) {
    const UpdateItem& failed = m_request.items[index];
    if (m_failure.empty()) m_failure = "updating " + ItemText(failed) + ImageNote(failed.image);
}

// An item whose update restarted the dock (or one of its chips) is done once the dock is back.
kvi::Result UpdateWorker::UpdateOne(std::unique_ptr<kvi::KvDevice>& device, kvi::IspItem& item) {
    const kvi::Result update = m_agent->UpdateFw(device.get(), &item, 1, true);
    if (update != kvi::kDoneResetDue && update != kvi::kDoneChipRestarted) return update;
    std::unique_ptr<kvi::KvDevice> back;
    const kvi::Result found = m_agent->WaitSameDevice(device.get(), back);
    if (found != kvi::kOk) {
        m_failure = "the dock did not come back after its update";
        return found;
    }
    device = std::move(back);
    return update;
}

// The tool's success box asks the user to re-plug the dock: each chip then starts what its flash
// holds. The dock is scanned again once it is back.
void UpdateWorker::ReplugAndReport() {
    Say("Re-plugging the dock, as the tool asks once an update succeeded.");
    m_dock.Replug();
    kvi::DeviceList list;
    if (m_agent->ScanByType(list, kvi::ComponentType::None, false) == kvi::kOk) {
        ReportDevices("Devices after the update:", list);
    }
    m_agent->ReleaseDeviceList(list);
    ReportFirmware("The dock runs:");
}

void UpdateWorker::ReportFirmware(const char* heading) {
    FirmwareCheck::Report(m_dock, heading, [this](const std::string& line) { Say(line); });
}

// A chip that does not run its image after the re-plug fails the run, whatever the update's code
// said, and so does a chip the run did not name that no longer runs what it ran before: the run's
// failure names each such chip.
bool UpdateWorker::CheckFirmware() {
    std::vector<UpdatedChip> chips;
    for (const UpdateItem& item : m_request.items) {
        chips.push_back({std::string(kvi::ComponentSettingsToken(item.type)), item.image, m_hub,
                         !kvi::KvHubCtrl::WritesFileAsGiven(item.mode)});
    }
    const FirmwareCheck::Say say = [this](const std::string& line) { Say(line); };
    std::vector<std::string> notUpdated;
    std::vector<std::string> lost;
    const bool updated = FirmwareCheck::EveryChipUpdated(m_dock, chips, say, &notUpdated);
    const bool kept = FirmwareCheck::UnnamedChipsKept(m_dock, m_before, chips, say, &lost);
    if (updated && kept) return true;
    std::vector<std::string> found;
    if (!notUpdated.empty()) found.push_back(FirmwareCheck::Joined(notUpdated) + " not running the version of its image");
    found.insert(found.end(), lost.begin(), lost.end());
    m_failure = "the check after the re-plug found " + FirmwareCheck::Joined(found);
    return false;
}

void UpdateWorker::ReportDevices(const char* heading, const kvi::DeviceList& list) {
    Say(heading);
    for (size_t i = 0; i < list.size(); ++i) Say("  " + std::to_string(i + 1) + ". " + DeviceLine(*list[i]));
}

std::vector<kvi::IspItem> UpdateWorker::Items() const {
    std::vector<kvi::IspItem> items(m_request.items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].Type = m_request.items[i].type;
        items[i].Mode = m_request.items[i].mode;
        items[i].AlterFlags = kvi::kAlterFirstPass;
        platform::Text().AnsiToWide(m_request.items[i].image, items[i].FwPath);
    }
    return items;
}

std::string UpdateWorker::Lacking(const kvi::DeviceList& list) const {
    uint32_t carried = 0;
    for (const std::unique_ptr<kvi::KvDevice>& device : list) carried |= device->ComponentMask();
    std::string lacking;
    for (const UpdateItem& item : m_request.items) {
        const std::string named = "no " + std::string(kvi::ComponentSettingsToken(item.type)) + " component";
        if ((carried & kvi::ComponentMaskBit(item.type)) != 0 || lacking.find(named) != std::string::npos) continue;
        lacking += (lacking.empty() ? "" : " and ") + named;
    }
    return lacking;
}

uint32_t UpdateWorker::WantedComponents() const {
    uint32_t mask = 0;
    for (const UpdateItem& item : m_request.items) mask |= kvi::ComponentMaskBit(item.type);
    return mask;
}


void UpdateWorker::OnEvent(void* context, int type, void* data) {
    UpdateWorker& self = *static_cast<UpdateWorker*>(context);
    switch (type) {
        case kCbInfoText:
        case kCbResultText:
        case kCbErrorText:
            self.Say(WithoutLineEnd(static_cast<const char*>(data)));
            break;
        case kCbProgress:
            self.m_channel.Post({WorkerMessage::Kind::Progress, {}, *static_cast<const uint32_t*>(data), {}});
            break;
        case kCbPdQuestion: {
            CallbackRecord& record = *static_cast<CallbackRecord*>(data);
            record.answer = self.m_channel.Ask({WorkerMessage::Kind::Question, {}, record.status, {}});
            break;
        }
        default:
            break;
    }
}

}  // namespace dockupdate
