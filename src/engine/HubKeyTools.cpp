/*
 * Runs the external key tools and uses them to check a hub image or to decrypt a scaler image.
 * CommandLine quotes every argument. RunKeyTool starts the tool captured, waits a bounded time and
 * judges it by its exit code. VerifyHubImageWithTool runs it only when the hub key file holds a
 * key, and DecryptScalerImage deletes the output file before and after the run and reads the
 * output back in between.
 */
#include "engine/HubKeyTools.h"

#include "core/IniFile.h"
#include "core/Log.h"
#include "core/ProcessRunners.h"
#include "platform/DebugOutput.h"
#include "platform/FileText.h"
#include "platform/Files.h"
#include "platform/Host.h"
#include "platform/TextCodec.h"

namespace kvi {
namespace {

constexpr uint32_t kToolWaitStepMs = 100;

// The command line of `program` with `arguments`, each quoted; false for an argument that a
// quoted word cannot carry unchanged.
bool CommandLine(const std::string& program, const std::vector<std::string>& arguments, std::string& line) {
    line = "\"" + program + "\"";
    for (const std::string& argument : arguments) {
        // Each argument sits in double quotes, so an empty one, one holding a quote, or one ending
        // in a backslash (which would escape the closing quote) is refused rather than altered.
        if (argument.empty() || argument.find('"') != std::string::npos || argument.back() == '\\') return false;
        line += " \"" + argument + "\"";
    }
    return true;
}

// Sends the text to both the log and the debug output.
void Report(const char* text) {
    Log(kLogError, "%s\n", text);
    platform::DebugOutput().Write(text);
}

}  // namespace

std::string FileInFolder(const std::string& folder, const char* name) {
    // An empty folder gives the bare name, and a folder already ending in either slash gets no
    // extra separator.
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder + name;
    return folder + "\\" + name;
}

// Only the marker's presence is checked, not the key's form.
bool HoldsPublicKey(const std::string& text) { return text.find("E =") != std::string::npos; }

bool HubPublicKeyFileValid(const std::string& folder) {
    std::string text;
    return platform::ReadFileText(FileInFolder(folder, kHubKeyFile), text) && HoldsPublicKey(text);
}

bool RunKeyTool(const char* tool, const std::vector<std::string>& arguments) {
    platform::CaptureRequest request;
    request.application = ProgramFolder() + tool;
    if (!CommandLine(request.application, arguments, request.commandLine)) {
        Log(kLogError, "%s: an argument cannot be passed\n", tool);
        return false;
    }
    platform::LaunchFailure failure;
    std::unique_ptr<platform::ICapturedProcess> process = platform::Processes().StartCaptured(request, failure);
    if (!process) {
        Log(kLogError, "%s could not be started, %u\n", tool, failure.error);
        return false;
    }
    const platform::ProcessWait wait = WaitInSteps(*process, kKeyToolTimeoutMs, kToolWaitStepMs, false, false);
    if (wait != platform::ProcessWait::Ended) {
        // A tool still running after the timeout is ended here, so it cannot outlive the call.
        process->Terminate();
        Log(kLogError, "%s did not end in time\n", tool);
        return false;
    }
    // ExitCode must succeed and report 0; the preset 1 is never taken as success.
    uint32_t code = 1;
    return process->ExitCode(code) && code == 0;
}

bool VerifyHubImageWithTool(const std::string& imagePath, const std::string& folder, int mode) {
    if (mode != 2 && mode != 3) return false;
    // Only a key read from the hub's own flash may check an image: never one the image brings.
    if (!HubPublicKeyFileValid(folder)) {
        Log(kLogError, "No public key of the hub to verify the image with\n");
        return false;
    }
    return RunKeyTool(kVerifyTool, {FileInFolder(folder, kHubKeyFile), imagePath});
}

bool DecryptScalerImage(std::vector<uint8_t>& image, const std::string& folder, const std::string& encryptedPath) {
    image.clear();
    const std::string output = FileInFolder(folder, kDecryptedFile);
    // A stale or planted output must never be taken for the tool's.
    if (platform::Files().Exists(output) && !platform::Files().Delete(output)) {
        Report("Scaler Firmware verification is failed.");
        return false;
    }
    std::string bytes;
    // A missing, unreadable or empty output is a failure even when the tool exits with 0.
    const bool ok = RunKeyTool(kDecryptTool, {FileInFolder(folder, kScalerKeyFile), encryptedPath, output}) &&
                    platform::ReadFileText(output, bytes) && !bytes.empty();
    platform::Files().Delete(output);
    if (!ok) {
        Report("Scaler Firmware verification is failed.");
        return false;
    }
    image.assign(bytes.begin(), bytes.end());
    Report("Scaler Firmware verification is successful");
    return true;
}

bool WriteBytesToFile(const std::wstring& path, const uint8_t* data, size_t length) {
    std::string narrow;
    // A path that WideToAnsi cannot convert gives false.
    if (path.empty() || data == nullptr || length == 0 || !platform::Text().WideToAnsi(path, narrow)) return false;
    return platform::WriteFileText(narrow, std::string(reinterpret_cast<const char*>(data), length));
}

}  // namespace kvi
