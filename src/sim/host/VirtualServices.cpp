/*
 * Keeps installed services in a map keyed by lowercased name, each holding its configuration and
 * running flag, behind one mutex that every public method takes. One armed failure set by FailStep
 * is shared by all queries: Find treats a failing OpenManager or OpenService step as if no service
 * existed, and QueryConfig reports which step failed.
 */
#include "sim/host/VirtualServices.h"

#include <cctype>

namespace sim {

using platform::ServiceStep;

// Lowercases through unsigned char, so names that differ only in ASCII case share one entry.
std::string VirtualServices::Key(const std::string& name) {
    std::string key = name;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

void VirtualServices::Add(const std::string& name, const platform::ServiceConfig& config, bool running) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_services[Key(name)] = Service{config, running};
}

void VirtualServices::Remove(const std::string& name) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_services.erase(Key(name));
}

void VirtualServices::SetRunning(const std::string& name, bool running) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_services.find(Key(name));
    if (it != m_services.end()) it->second.running = running;
}

void VirtualServices::FailStep(ServiceStep step, uint32_t error) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_failure = {step, error};
}

// Callers already hold m_lock; it takes no lock itself, since std::mutex is not recursive.
const VirtualServices::Service* VirtualServices::Find(const std::string& name) const {
    if (m_failure.step == ServiceStep::OpenManager || m_failure.step == ServiceStep::OpenService) return nullptr;
    auto it = m_services.find(Key(name));
    return it == m_services.end() ? nullptr : &it->second;
}

bool VirtualServices::Exists(const std::string& name) {
    std::lock_guard<std::mutex> guard(m_lock);
    return Find(name) != nullptr;
}

bool VirtualServices::IsRunning(const std::string& name) {
    std::lock_guard<std::mutex> guard(m_lock);
    const Service* service = Find(name);
    return service != nullptr && service->running;
}

bool VirtualServices::QueryConfig(const std::string& name, platform::ServiceConfig& out,
                                  platform::ServiceFailure& failure) {
    std::lock_guard<std::mutex> guard(m_lock);
    failure = {};
    // Open failures come first, so they are reported even for a service that is not installed.
    if (m_failure.step == ServiceStep::OpenManager || m_failure.step == ServiceStep::OpenService) {
        failure = m_failure;
        return false;
    }
    const Service* service = Find(name);
    if (service == nullptr) {
        // A missing service reads as a failed OpenService step with kNoSuchService.
        failure = {ServiceStep::OpenService, kNoSuchService};
        return false;
    }
    // Any other armed step fails only after the service was found, leaving `out` untouched.
    if (m_failure.step != ServiceStep::None) {
        failure = m_failure;
        return false;
    }
    out = service->config;
    return true;
}

}  // namespace sim
