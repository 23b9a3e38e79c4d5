/*
 * Tests the virtual process table: started processes get ids, appear in snapshots by file name,
 * and can be refused to open or to end. A spec can give a window class that appears at a chosen
 * check and disappears with its process. A program provided to the scripted launcher starts a
 * process when launched as a program, matched by path without regard to case. Setting-change
 * broadcasts are recorded with their area and timeout.
 */
#include "sim/host/VirtualProcesses.h"

#include <gtest/gtest.h>

#include "platform/Host.h"
#include "sim/host/VirtualClock.h"

namespace {

using platform::Termination;

constexpr const char* kClass = "Pellarix Class";

// windowAt is the ClassExists check, counted from the start, at which the window appears; nullopt
// means it never does.
sim::VirtualProcessSpec Companion(const std::string& path, std::optional<int> windowAt = 1) {
    sim::VirtualProcessSpec spec;
    spec.modulePath = path;
    spec.windowClass = kClass;
    spec.windowAtCheck = windowAt;
    return spec;
}

TEST(VirtualProcesses, TheSnapshotListsProcessesInTheOrderTheyStartedByTheirFileNames) {
    sim::VirtualProcesses processes;
    const uint32_t a = processes.Start(Companion("C:\\B\\PxApp_Zq.exe"));
    const uint32_t b = processes.Start(Companion("C:\\A\\TALVE Q.exe"));
    std::vector<platform::RunningProcess> snapshot;
    ASSERT_TRUE(processes.Snapshot(snapshot));
    ASSERT_EQ(snapshot.size(), 2u);
    EXPECT_EQ(snapshot[0].id, a);
    EXPECT_EQ(snapshot[0].exeName, "PxApp_Zq.exe");
    EXPECT_EQ(snapshot[1].id, b);
    EXPECT_EQ(snapshot[1].exeName, "TALVE Q.exe");
    // Ids are multiples of four and distinct.
    EXPECT_EQ(a % 4, 0u);
    EXPECT_NE(a, b);
}

TEST(VirtualProcesses, AProcessThatCannotBeOpenedOrWillNotEndKeepsRunning) {
    sim::VirtualProcesses processes;
    sim::VirtualProcessSpec closed = Companion("C:\\A\\PxApp.exe");
    // A process that cannot be opened gives no module path and can't be terminated; one that won't
    // end reports Failed instead.
    closed.opens = false;
    sim::VirtualProcessSpec stubborn = Companion("C:\\B\\PxApp.exe");
    stubborn.ends = false;
    const uint32_t c = processes.Start(closed);
    const uint32_t s = processes.Start(stubborn);
    const uint32_t n = processes.Start(Companion("C:\\C\\PxApp.exe"));
    std::string path;
    EXPECT_FALSE(processes.ModulePath(c, path));
    EXPECT_TRUE(processes.ModulePath(s, path));
    EXPECT_EQ(path, "C:\\B\\PxApp.exe");
    EXPECT_EQ(processes.Terminate(c, 9), Termination::CannotOpen);
    EXPECT_EQ(processes.Terminate(s, 9), Termination::Failed);
    // The window-class lookup ignores case, and a spec's default first check already finds it.
    EXPECT_TRUE(processes.ClassExists("PELLARIX CLASS"));
    EXPECT_EQ(processes.Terminate(n, 9), Termination::Done);
    EXPECT_EQ(processes.ExitCode(n), 9u);
    EXPECT_FALSE(processes.Running(n));
    EXPECT_TRUE(processes.Running(c) && processes.Running(s));
    // A terminated process is gone, so opening it again fails.
    EXPECT_EQ(processes.Terminate(n, 9), Termination::CannotOpen) << "gone";
    // A running process has no exit code yet.
    EXPECT_FALSE(processes.ExitCode(s));
}

TEST(VirtualProcesses, AWindowLivesWithItsProcessAndAppearsAtItsCheck) {
    sim::VirtualClock clock;
    platform::Host host;
    host.clock = &clock;
    platform::ScopedHost scope(host);
    sim::ScriptedProcessLauncher launcher;
    sim::VirtualProcesses processes;
    processes.ProvideProgram(launcher, Companion("C:\\Apps\\PxApp.exe", 3));
    // This check comes before any launch and does not count toward the third check.
    EXPECT_FALSE(processes.ClassExists(kClass));
    platform::LaunchFailure failure;
    ASSERT_TRUE(launcher.StartAsSignedInUser("c:\\apps\\PXAPP.EXE", "c:\\apps\\", failure))
        << "names compare as on Windows";
    EXPECT_FALSE(processes.ClassExists(kClass));
    EXPECT_FALSE(processes.ClassExists(kClass));
    EXPECT_TRUE(processes.ClassExists(kClass)) << "the third check";
    const std::vector<uint32_t> ids = processes.RunningFrom("C:\\Apps\\PxApp.exe");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(processes.Terminate(ids[0], 9), Termination::Done);
    EXPECT_FALSE(processes.ClassExists(kClass)) << "gone with its process";
    uint32_t error = 0;
    // The provided program answers only program starts, not opening a document with it.
    EXPECT_FALSE(launcher.OpenDocumentWith("C:\\Apps\\PxApp.exe", "x", error)) << "only started as a program";

    sim::VirtualProcesses never;
    never.ProvideProgram(launcher, Companion("C:\\Apps\\Other.exe", std::nullopt));
    ASSERT_TRUE(launcher.StartAsSignedInUser("C:\\Apps\\Other.exe", "C:\\Apps\\", failure));
    for (int check = 0; check < 10; ++check) EXPECT_FALSE(never.ClassExists(kClass));
    // The broadcast is recorded with its area and timeout.
    EXPECT_TRUE(never.BroadcastSettingChange("Environment", 100));
    ASSERT_EQ(never.Broadcasts().size(), 1u);
    EXPECT_EQ(never.Broadcasts()[0].area, "Environment");
    EXPECT_EQ(never.Broadcasts()[0].timeoutMs, 100u);
}

}  // namespace
