#pragma once
// The virtual host's service table: which services are installed, whether they run, and their
// configuration. Service names compare without regard to case, as on Windows.
#include <map>
#include <mutex>
#include <string>

#include "platform/Services.h"

namespace sim {

class VirtualServices : public platform::IServiceManager {
public:
    // The platform error for a service that is not installed (ERROR_SERVICE_DOES_NOT_EXIST).
    static constexpr uint32_t kNoSuchService = 1060;

    void Add(const std::string& name, const platform::ServiceConfig& config = {}, bool running = false);
    void Remove(const std::string& name);
    void SetRunning(const std::string& name, bool running);
    // From now on `step` of every query fails with `error` (ServiceStep::None: nothing fails).
    // A failing OpenManager also makes Exists and IsRunning false.
    void FailStep(platform::ServiceStep step, uint32_t error);

    bool Exists(const std::string& name) override;
    bool IsRunning(const std::string& name) override;
    bool QueryConfig(const std::string& name, platform::ServiceConfig& out,
                     platform::ServiceFailure& failure) override;

private:
    struct Service {
        platform::ServiceConfig config;
        bool running = false;
    };

    static std::string Key(const std::string& name);
    // The service when the manager opens and the service exists; null otherwise.
    const Service* Find(const std::string& name) const;

    mutable std::mutex m_lock;
    std::map<std::string, Service> m_services;
    platform::ServiceFailure m_failure;
};

}  // namespace sim
