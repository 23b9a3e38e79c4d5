#pragma once
// The hub maker's companion application, which holds the dock open and must be closed for an
// update: it is found among the running processes, closed after the user agreed (its executable
// path saved in the registry first), and started again when the tool ends. The path found last
// and the path of the companion this run terminated are process-wide.
#include <string>

#include "core/ResultCodes.h"

namespace app {

// HKEY_CURRENT_USER key and value that hold the companion's path; the tool never creates the key.
constexpr const char* kCompanionKey = "Software\\Korvane\\USBPellarixApp";
constexpr const char* kCompanionValue = "DorravexPath";
constexpr const char* kCompanionWindowClass = "Pellarix Class";
// The exit code a terminated companion ends with.
constexpr unsigned kCompanionExitCode = 9;
// The longest executable path the tool keeps (characters, its terminating zero included), and the
// most bytes of the registry value it reads.
constexpr size_t kCompanionPathSize = 1024;
constexpr size_t kCompanionValueBytes = 260;

// The operations of CompanionPathRegistry.
enum CompanionRegistryOperation { kCompanionSave = 1, kCompanionLoad = 2, kCompanionDelete = 3 };

// The first running process, in the snapshot's order, whose executable name is "TALVE Q.exe",
// "PxApp.exe" or "PxApp_Zq.exe" (exactly, case included) or contains "Orvalith": its name goes
// into `name` and its executable path becomes the companion path (empty when the process cannot
// be opened). False when none runs.
bool FindCompanionProcess(std::string& name);

// Saves the companion path in the registry, then terminates every process named `name` with
// exit code 9. A process that cannot be opened is passed over; a termination that fails makes the
// result false. `terminated` (when given) receives the number terminated; when one was, the
// companion path is remembered as the one to restore.
bool KillCompanionProcesses(const std::string& name, int* terminated = nullptr);

// Saves the companion path into the registry value, loads the value into it (a value that does
// not fit 260 bytes or lacks its terminating zero is not taken), or deletes the value; each then
// tells every top-level window that the environment changed. False when the key does not open or
// the operation fails.
bool CompanionPathRegistry(int operation);

// Starts the companion this run terminated again, from the registry value, when no companion
// window exists, with the rights of the user signed in at the desktop (never the tool's own), in
// its own folder: kOk once its window appeared, kOk also when no value is saved, and
// kCompanionNotStarted when a companion window exists already, or when the value is not the path
// this run terminated, is not a whole text, does not name an existing program file, it cannot be
// started as the signed-in user (the log says why) or the program did not show its window within
// 3 s (the last four logged).
kvi::Result RestoreCompanionApp();

// The question before an update: none when no companion runs (true, go on). Otherwise the user is
// asked (message 64 of `language`, YES/NO, system-modal); YES terminates the companion, and
// `companionClosed` is set when a process was terminated (also when another would not end). False
// (the press ends) on NO or when a termination failed.
bool CloseCompanionApp(int language, bool& companionClosed);

// The companion path found last, and the one this run terminated (empty before).
std::string CompanionPath();
std::string TerminatedCompanionPath();
// Forgets both paths, as at the start of a process.
void ResetCompanionStateForTest();

}  // namespace app
