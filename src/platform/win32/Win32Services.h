#pragma once
#include "platform/Services.h"

namespace platform {

// The service control manager of the local machine.
class Win32ServiceManager : public IServiceManager {
public:
    bool Exists(const std::string& name) override;
    bool IsRunning(const std::string& name) override;
    bool QueryConfig(const std::string& name, ServiceConfig& out, ServiceFailure& failure) override;
};

}  // namespace platform
