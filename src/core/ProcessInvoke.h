#pragma once
// The process runners with a request record.
#include <cstddef>
#include <string>

// Request record of kvi::ProcessInvoke.
struct ProcessInvokeParam {
    std::string file;        // the program (for the captured run: the application name)
    std::string parameters;  // its parameters (for the captured run: the command line)
    std::string directory;   // its working directory
    int code = 0;            // out: the platform error of a failed step, the exit code, or the bytes read
    int timeout = 0;         // seconds to wait; below 1: do not wait
};

namespace kvi {

class ProcessInvoke {
public:
    virtual ~ProcessInvoke() = default;

    // Runs request.file hidden with request.parameters as its command line in request.directory,
    // waits request.timeout seconds (below 1: reads at once) and reads up to `size` bytes of its
    // output into `buffer`. 0 with request.code = the number of bytes read, or a result code with
    // request.code = the platform error; a run that times out is terminated (kTimeout).
    int RunAndCapture(ProcessInvokeParam& request, char* buffer, size_t size);

    // Opens request.file through the shell and waits as ShellRunAndWait does for request.timeout
    // seconds (below 1: no wait). 0 or a result code; request.code receives the platform error,
    // the shell's instance value or the exit code.
    int ShellRunAndWait(ProcessInvokeParam& request);
};

}  // namespace kvi
