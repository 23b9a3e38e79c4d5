/*
 * Reads facts about services from the local service control manager. Each call opens the manager
 * for reading, then the named service with only the rights that call needs, and ServiceHandle
 * closes both on every return. QueryConfig runs two size-first queries through SizedQuery, one for
 * the configuration and one for the description. It copies their fields into ServiceConfig, or on
 * failure reports the step and the error.
 */
#include "platform/win32/Win32Services.h"

#include <windows.h>
// The Windows headers name OpenServiceA by a macro that would rename the step of the same name.
#undef OpenService

#include <memory>
#include <vector>

namespace platform {
namespace {

struct HandleCloser {
    void operator()(SC_HANDLE h) const { CloseServiceHandle(h); }
};
using ServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, HandleCloser>;

ServiceHandle OpenManager() { return ServiceHandle(OpenSCManagerA(nullptr, nullptr, GENERIC_READ)); }

ServiceHandle OpenNamed(SC_HANDLE manager, const std::string& name, DWORD access) {
    return ServiceHandle(OpenServiceA(manager, name.c_str(), access));
}

// Null fields of the configuration become empty texts.
std::string Text(const char* s) { return s ? s : ""; }

// The zero-separated list of a service's dependencies.
std::vector<std::string> Names(const char* list) {
    std::vector<std::string> names;
    // Each name ends with a zero and the list ends with an empty name. p steps past the name just
    // added and its zero. A null list gives no names.
    for (const char* p = list; p != nullptr && *p != '\0'; p += names.back().size() + 1) names.emplace_back(p);
    return names;
}

// Runs a query that first reports the size it needs: asked with no buffer, then with one of that size.
template <typename Query>
bool SizedQuery(Query query, std::vector<char>& buffer, ServiceStep querying, ServiceStep allocating,
                ServiceFailure& failure) {
    DWORD needed = 0;
    // The sizing call is expected to fail with ERROR_INSUFFICIENT_BUFFER and set needed; any other
    // failure is reported as the querying step's error.
    if (!query(nullptr, 0, &needed)) {
        const DWORD error = GetLastError();
        if (error != ERROR_INSUFFICIENT_BUFFER) {
            failure = {querying, error};
            return false;
        }
    }
    // A zero size leaves nothing to allocate from, so the allocating step is reported with
    // ERROR_NOT_ENOUGH_MEMORY.
    if (needed == 0) {
        failure = {allocating, ERROR_NOT_ENOUGH_MEMORY};
        return false;
    }
    buffer.assign(needed, '\0');
    if (!query(buffer.data(), needed, &needed)) {
        failure = {querying, GetLastError()};
        return false;
    }
    return true;
}

}  // namespace

bool Win32ServiceManager::Exists(const std::string& name) {
    ServiceHandle manager = OpenManager();
    // True only when the service opens with the query-status right, so a service that refuses that
    // right reads as absent.
    return manager && OpenNamed(manager.get(), name, SERVICE_QUERY_STATUS);
}

bool Win32ServiceManager::IsRunning(const std::string& name) {
    ServiceHandle manager = OpenManager();
    if (!manager) return false;
    ServiceHandle service = OpenNamed(manager.get(), name, GENERIC_READ | SERVICE_QUERY_STATUS);
    SERVICE_STATUS status;
    // Only SERVICE_RUNNING counts: starting, stopping and paused states all give false, as does a
    // failed status query.
    return service && QueryServiceStatus(service.get(), &status) && status.dwCurrentState == SERVICE_RUNNING;
}

bool Win32ServiceManager::QueryConfig(const std::string& name, ServiceConfig& out, ServiceFailure& failure) {
    failure = {};
    ServiceHandle manager = OpenManager();
    if (!manager) {
        failure = {ServiceStep::OpenManager, GetLastError()};
        return false;
    }
    ServiceHandle service = OpenNamed(manager.get(), name, SERVICE_QUERY_CONFIG);
    if (!service) {
        failure = {ServiceStep::OpenService, GetLastError()};
        return false;
    }
    std::vector<char> config;
    auto queryConfig = [&](char* data, DWORD size, DWORD* needed) {
        return QueryServiceConfigA(service.get(), reinterpret_cast<QUERY_SERVICE_CONFIGA*>(data), size, needed) != 0;
    };
    if (!SizedQuery(queryConfig, config, ServiceStep::QueryConfig, ServiceStep::AllocConfig, failure)) return false;
    std::vector<char> description;
    auto queryDescription = [&](char* data, DWORD size, DWORD* needed) {
        return QueryServiceConfig2A(service.get(), SERVICE_CONFIG_DESCRIPTION, reinterpret_cast<BYTE*>(data), size,
                                    needed) != 0;
    };
    if (!SizedQuery(queryDescription, description, ServiceStep::QueryDescription, ServiceStep::AllocDescription,
                    failure)) {
        return false;
    }
    // Each buffer holds its structure at the start and the texts it points to after it, so these
    // pointers stay valid while the vectors live.
    const auto* c = reinterpret_cast<const QUERY_SERVICE_CONFIGA*>(config.data());
    const auto* d = reinterpret_cast<const SERVICE_DESCRIPTIONA*>(description.data());
    out.type = c->dwServiceType;
    out.startType = c->dwStartType;
    out.errorControl = c->dwErrorControl;
    out.binaryPath = Text(c->lpBinaryPathName);
    out.account = Text(c->lpServiceStartName);
    // A service without a description has a null lpDescription, which Text turns into an empty
    // string.
    out.description = Text(d->lpDescription);
    out.loadOrderGroup = Text(c->lpLoadOrderGroup);
    out.tagId = c->dwTagId;
    out.dependencies = Names(c->lpDependencies);
    return true;
}

}  // namespace platform
