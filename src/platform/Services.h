#pragma once
// The service control manager of the local machine, as far as the system asks it.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A service's configuration (QueryServiceConfig and its description).
struct ServiceConfig {
    uint32_t type = 0;
    uint32_t startType = 0;
    uint32_t errorControl = 0;
    std::string binaryPath;
    std::string account;
    std::string description;
    std::string loadOrderGroup;
    uint32_t tagId = 0;
    std::vector<std::string> dependencies;
};

// The step of a configuration query that failed.
enum class ServiceStep {
    None,
    OpenManager,         // the service manager cannot be opened
    OpenService,         // the service cannot be opened (it does not exist, or access is denied)
    QueryConfig,         // the configuration cannot be read
    QueryDescription,    // the description cannot be read
    AllocConfig,         // no memory for the configuration
    AllocDescription,    // no memory for the description
};

struct ServiceFailure {
    ServiceStep step = ServiceStep::None;
    uint32_t error = 0;  // the platform's error code
};

class IServiceManager {
public:
    virtual ~IServiceManager() = default;
    // True when the service manager can be opened for reading and the service for a status query.
    virtual bool Exists(const std::string& name) = 0;
    // True when the service exists and its current state is "running".
    virtual bool IsRunning(const std::string& name) = 0;
    // The service's configuration; on failure `failure` names the step and its error.
    virtual bool QueryConfig(const std::string& name, ServiceConfig& out, ServiceFailure& failure) = 0;
};

}  // namespace platform
