#pragma once
// Linux has no Windows device-change broadcasts: no subscription can be made. Tests install the
// virtual host's notifications instead.
#include "platform/DeviceNotifications.h"

namespace platform {

class UnavailableDeviceNotifications : public IDeviceNotifications {
public:
    Subscription Subscribe(const Guid&, const std::string&, Handler) override { return kNoSubscription; }
    void Unsubscribe(Subscription) override {}
};

}  // namespace platform
