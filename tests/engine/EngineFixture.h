#pragma once
// A fresh engine over a scripted filter driver, a virtual clock and a scratch folder that holds
// the program's folder and the working directory; the log can be captured into that folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FakeFilterDriver.h"
#include "core/Log.h"
#include "engine/IspEx.h"
#include "platform/Host.h"
#include "sim/host/VirtualClock.h"
#include "support/ScratchFolder.h"

namespace engine_test {

// The engine with a way to put any index into the current-hub slot.
class EngineProbe : public CIspEx {
public:
    void ForceCurrentHub(int index) { m_currentHub = index; }
    void SetChipKind(int hub, int kind) { m_chipKind[static_cast<size_t>(hub)] = kind; }
};

class EngineTest : public ::testing::Test {
protected:
    EngineTest()
        : m_files(m_scratch.Path().substr(0, m_scratch.Path().size() - 1), m_scratch.Path("prog.exe")),
          m_host(MakeHost()) {}

    ~EngineTest() override {
        engine.reset();
        LogResetForTest();
    }

    // Builds the engine (it reads its settings now).
    EngineProbe& Engine() {
        if (!engine) engine = std::make_unique<EngineProbe>();
        return *engine;
    }

    // The engine opened over the script.
    EngineProbe& Opened() {
        EXPECT_TRUE(Engine().OpenDevice()) << Engine().LastError();
        driver.calls.clear();
        return *engine;
    }

    // From now on every line at any level goes to a log file in the scratch folder.
    void CaptureLog() {
        LogSettings s;
        s.enableLog = 1;
        s.debugLevel = 0xFFFFFFFEu;
        s.recycleOption = 0;
        LogConfigure(s, "capture");
    }
    std::string LogText() const { return m_scratch.Read("Log/Test_Log_0.txt"); }

    testing_support::ScratchFolder m_scratch;
    testing_support::RebasedFileSystem m_files;
    sim::VirtualClock clock;
    FakeFilterDriver driver;

private:
    platform::Host MakeHost() {
        platform::Host host = testing_support::FilesHost(m_files);
        host.clock = &clock;
        host.devices = &driver;
        return host;
    }

    platform::ScopedHost m_host;

protected:
    std::unique_ptr<EngineProbe> engine;
};

}  // namespace engine_test
