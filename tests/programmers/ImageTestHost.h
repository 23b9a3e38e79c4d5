#pragma once
// A host for the image parser and the programmer base: a fresh scratch working directory, a
// virtual clock, a scripted user and a fixed GUID source; image files written into the folder;
// file faults on demand; and dock boards (device records) of each hub series.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/HubIniSetting.h"
#include "platform/Files.h"
#include "platform/Guid.h"
#include "platform/Host.h"
#include "programmers/hub/HubFwParser.h"
#include "sim/host/ScriptedUserInterface.h"
#include "sim/host/VirtualClock.h"
#include "support/FixedGuidSource.h"
#include "support/ScratchFolder.h"
#include "usb/HubRecords.h"
#include "usb/KvDevice.h"

namespace image_test {

using testing_support::FixedGuidSource;

// Files of the scratch folder, with one step of every opened file failing on demand.
class FaultyFiles : public testing_support::RebasedFileSystem {
public:
    enum class Fault { None, Size, Seek, Read };
    using RebasedFileSystem::RebasedFileSystem;

    std::unique_ptr<platform::IFile> Open(const std::string& path, platform::OpenMode mode) override {
        std::unique_ptr<platform::IFile> file = RebasedFileSystem::Open(path, mode);
        if (!file || fault == Fault::None) return file;
        return std::make_unique<FaultyFile>(std::move(file), fault);
    }

    Fault fault = Fault::None;

private:
    class FaultyFile : public platform::IFile {
    public:
        FaultyFile(std::unique_ptr<platform::IFile> real, Fault fault) : m_real(std::move(real)), m_fault(fault) {}
        bool Size(uint64_t& size) override { return m_fault != Fault::Size && m_real->Size(size); }
        bool Seek(int64_t offset, platform::SeekFrom from) override {
            return m_fault != Fault::Seek && m_real->Seek(offset, from);
        }
        bool Read(void* data, size_t size, size_t& done) override {
            return m_fault != Fault::Read && m_real->Read(data, size, done);
        }
        bool Write(const void* data, size_t size, size_t& done) override { return m_real->Write(data, size, done); }

    private:
        std::unique_ptr<platform::IFile> m_real;
        Fault m_fault;
    };
};

// The virtual host for one test; the settings and parser singletons are fresh for each test and
// read the folder's "KVHub*.ini" (none unless the test writes one).
class ImageHost {
public:
    ImageHost() : files(folder.Path(), folder.Path("Tool.exe")), scope(MakeHost()) { ResetSingletons(); }
    ~ImageHost() { ResetSingletons(); }

    // Writes section "KVHub" of "KVHub.ini" and rereads it.
    void Settings(const std::string& lines) {
        folder.Write("KVHub.ini", "[KVHub]\r\n" + lines + "\r\n");
        ResetSingletons();
    }
    kvi::HubFwParser& Parser() { return *kvi::HubFwParser::GetInstance(); }

    std::wstring WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        folder.Write(name, std::string(bytes.begin(), bytes.end()));
        return Wide(folder.Path(name));
    }
    std::wstring PathOf(const std::string& name) const { return Wide(folder.Path(name)); }
    std::vector<uint8_t> ReadFile(const std::string& name) const {
        std::string text = folder.Read(name);
        return std::vector<uint8_t>(text.begin(), text.end());
    }

    static std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

    testing_support::ScratchFolder folder;
    FaultyFiles files;
    sim::VirtualClock clock;  // local time 2026-01-01 08:00
    sim::ScriptedUserInterface user;
    FixedGuidSource guids;

private:
    platform::Host MakeHost() {
        platform::Host host = testing_support::FilesHost(files);
        host.clock = &clock;
        host.ui = &user;
        host.guids = &guids;
        return host;
    }
    static void ResetSingletons() {
        kvi::HubFwParser::ResetInstance();
        kvi::HubIniSetting::ResetInstance();
    }

    platform::ScopedHost scope;
};

// ---- boards ----

struct BoardSpec {
    char version = '3';  // static-string version character
    std::string chipCode = "0000";
    std::string model;  // chip model number: picks the series
    std::string revision = "10";
    bool maskRom = false;
    char bonding = '0';  // dynamic character 9
    std::string vendor;  // vendor string; empty for none
};

inline std::unique_ptr<kvi::KvDevice> Board(const BoardSpec& spec) {
    std::string dynamic = std::string(1, spec.maskRom ? 'M' : '0') + "12345678" + spec.bonding;
    usb_test::HubTexts texts = usb_test::Texts(
        usb_test::StaticText(spec.version, spec.chipCode, spec.model, spec.revision), dynamic, spec.vendor);
    return std::make_unique<kvi::KvDevice>(usb_test::ReadHub(texts));
}

// A board of `series` 0 to 5 with its usual chip.
inline std::unique_ptr<kvi::KvDevice> BoardOfSeries(int series) {
    static const char* const kModels[] = {"6431", "6441", "6443", "6469", "6807", "6445"};
    BoardSpec spec;
    spec.model = kModels[series];
    if (series == 1) spec.chipCode = "5801";
    return Board(spec);
}

// A Billboard/Power Delivery function reached through WinUSB.
inline std::unique_ptr<kvi::KvDevice> BillboardDevice() {
    kvi::KvDevInfo info;
    usb_test::SetDescriptor(info, 0x11, 0x0201, 0x0100);
    info.AccessKind = kvi::kAccessBillboard;
    return std::make_unique<kvi::KvDevice>(info);
}

}  // namespace image_test
