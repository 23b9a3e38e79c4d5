#pragma once
// The update's worker thread: the only thread that uses the device agent, the managers and the
// engine. It scans the dock, reports its devices and versions as the tool reads them and every
// chip's firmware as the dock runs it, judges every item's file (nothing is sent when one is
// refused), updates the first device that carries every item's component one item after the
// other (each with its reset, waiting for the dock to come back when it restarts), re-plugs the
// dock as the tool asks its user to, reports again and checks that every chip an item named runs
// the version of the item's image and that every other chip still runs what it ran; a run that
// ends without that re-plug says which hubs it leaves in ISP mode. It ends by releasing every
// process-wide object of the update while the virtual host is still installed.
// Everything it reports goes through the channel.
#include <memory>
#include <string>
#include <vector>

#include "agent/DeviceAgent.h"
#include "core/CallbackRecord.h"
#include "core/ResultCodes.h"
#include "dockupdate/CommandLine.h"
#include "dockupdate/FirmwareCheck.h"
#include "dockupdate/WorkerChannel.h"
#include "platform/Thread.h"
#include "programmers/IspItem.h"
#include "sim/dock/DockFirmware.h"
#include "usb/DeviceList.h"

namespace sim {
class VirtualDock;
}  // namespace sim

namespace dockupdate {

class UpdateWorker {
public:
    UpdateWorker(const UpdateRequest& request, WorkerChannel& channel, sim::VirtualDock& dock);
    ~UpdateWorker();
    UpdateWorker(const UpdateWorker&) = delete;
    UpdateWorker& operator=(const UpdateWorker&) = delete;

    // Starts the thread; it posts a Done message with the update's result as its last message.
    bool Start();
    // Waits for the thread to end.
    void Join();

    // Results that count as a successful update: 0 and 0x7000xxxx, except the stop because the
    // Power Delivery controller was not switched to sink.
    static bool Succeeded(kvi::Result result);
    // After a successful update: every chip an item named runs the version of its image, and
    // every other chip what it ran before (after Join).
    bool EveryChipUpdated() const { return m_everyChipUpdated; }

private:
    kvi::Result Run();
    kvi::Result UpdateDevice(std::unique_ptr<kvi::KvDevice>& device);
    kvi::Result UpdateOne(std::unique_ptr<kvi::KvDevice>& device, kvi::IspItem& item);
    // The run's failure names the item `index` and its image file (unless it was set before).
    void ItemFailed(size_t index);
    void ReplugAndReport();
    void ReportDevices(const char* heading, const kvi::DeviceList& list);
    void ReportFirmware(const char* heading);
    bool CheckFirmware();
    std::vector<kvi::IspItem> Items() const;
    uint32_t WantedComponents() const;
    // The components the items name that no device of `list` carries: "no sd component and no sc
    // component"; empty when every one is carried by some device.
    std::string Lacking(const kvi::DeviceList& list) const;
    void Say(const std::string& text);
    // The run stops before any item: tells why, which the Done message repeats.
    void Stop(const std::string& why);
    static void OnEvent(void* context, int type, void* data);

    const UpdateRequest& m_request;
    WorkerChannel& m_channel;
    sim::VirtualDock& m_dock;
    bool m_everyChipUpdated = false;
    // What each chip of the dock, and each component image its hubs keep, ran before the update.
    std::vector<sim::DockChip> m_before;
    // The controllers that ran their ISP code before the run: not the run's doing.
    std::vector<ControllerAt> m_controllersInIspCode;
    // The dock's hub whose device the items update (each item's chip is that hub or behind it).
    size_t m_hub = 0;
    // What a failed run was doing, or why it stopped (sent with the Done message).
    std::string m_failure;
    // The line the run ends with (sent with the Done message): without the re-plug, the hubs the
    // dock has in ISP mode.
    std::string m_closing;
    CallbackRecord m_record;
    std::unique_ptr<kvi::DeviceAgent> m_agent;
    platform::Thread m_thread;
};

}  // namespace dockupdate
