#pragma once
// Releases every process-wide object of an update (the engine, the device and programmer managers,
// the target filters, the flash-part table, the image parser, the hub settings, the
// selective-suspend control) and closes the opened WinUSB devices, as the end of a process does:
// for a test or a tool that ends its session while its virtual host is still installed. The next
// use creates fresh objects.
#include "agent/IspCtrlManager.h"
#include "agent/KvDeviceManager.h"
#include "agent/TargetDeviceChecker.h"
#include "agent/TargetFirmwareChecker.h"
#include "core/HubIniSetting.h"
#include "engine/IspEx.h"
#include "programmers/hub/FlashTable.h"
#include "programmers/hub/HubFwParser.h"
#include "usb/PowerManagerUsbHub.h"
#include "usb/WinUsbDevices.h"

namespace testing_support {

inline void ReleaseProcessWideObjects() {
    kvi::CloseWinUsbDevices();
    kvi::KvDeviceManager::ResetInstance();
    kvi::IspCtrlManager::ResetInstance();
    kvi::TargetDeviceChecker::ResetInstance();
    kvi::TargetFirmwareChecker::ResetInstance();
    CIspEx::ResetInstance();
    kvi::FlashTable::ResetInstance();
    kvi::HubFwParser::ResetInstance();
    kvi::HubIniSetting::ResetInstance();
    kvi::PowerManagerUsbHub::ResetInstance();
}

}  // namespace testing_support
