#pragma once
// The hub maker's Power Delivery controllers behind one hub, as the hub's bridge request (bRequest
// 0xA9) reaches them: the low byte of wValue names a sub-command, its high byte the fields. Each
// controller has a power role, a run state (its firmware or its ISP code), two flash banks and the
// version of the firmware it booted; on a shared-flash dock the controllers boot from the hub's
// flash and hold it until they hand it over. The model's picks are listed in DockModelSettings.h.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/dock/DockDescription.h"
#include "sim/dock/TornWrite.h"
#include "sim/dock/ViolationLog.h"
#include "sim/DockModelSettings.h"

namespace sim {

class SpiFlash;

class KvPdController {
public:
    static constexpr uint32_t kBankSize = 0x10000;
    static constexpr int kBanks = 2;
    // Update method byte of a dock whose hub and controllers share the hub's flash.
    static constexpr uint8_t kSharedFlashMethod = 1;

    using Bank = std::vector<uint8_t>;

    // `settings` and `violations` must outlive the model; `hubFlash` too (null when the hub has
    // none). Every controller boots.
    KvPdController(const PdControllerDescription& description, const DockModelSettings& settings,
                   ViolationLog& violations, SpiFlash* hubFlash);

    // One bridge request; `data` holds `length` bytes (what an OUT request sends, where an IN
    // request's reply goes). False: the request stalls.
    bool Request(bool in, uint16_t value, uint16_t index, uint16_t length, uint8_t* data);

    // Power lost and back: every controller restarts (and takes a shared flash back).
    void PowerCycle();

    // The controller's Billboard function over WinUSB (see DockModelSettings.h): one vendor
    // request to controller `port`, `data` holding `length` bytes. False: the request stalls.
    // `restarted` is set when a software reset restarted the controller; the function then
    // re-enumerates.
    bool FunctionRequest(int port, bool in, uint16_t value, uint16_t index, uint16_t length, uint8_t* data,
                         bool& restarted);

    // --- inspection, per controller (0 or 1) ---
    size_t Count() const { return m_controllers.size(); }
    int SelectedPort() const { return m_selected; }
    bool RunsIspCode(int port) const;
    bool IsSink(int port) const;
    // The bank it booted; nothing when it booted none (or boots from a shared flash).
    std::optional<int> BootedBank(int port) const;
    // The version of the firmware it booted last; 0 when none.
    uint16_t Version(int port) const;
    const Bank& BankBytes(int port, int bank) const;
    // The number of restarts since power-on (software resets and power cycles).
    uint32_t Restarts(int port) const;
    bool SharesHubFlash() const { return m_description.updateMethod == kSharedFlashMethod; }
    // True once the hub has taken the shared flash (0x0E), until the controllers take it back.
    bool HubHoldsSharedFlash() const { return m_hubHoldsFlash; }

    // True when `image` (a bank or an image file's first bytes) carries a valid PD image signature;
    // `size` is then the image's length from its size digits.
    static bool SignatureOf(const uint8_t* image, size_t available, uint32_t& size);
    // The version of an image file that a controller would boot (see `ValidImage`); none for one
    // it would not boot.
    std::optional<uint16_t> ImageVersion(const std::vector<uint8_t>& image) const;
    // The version an image file's header names, whether a controller would boot the image or not
    // (its size digits or checksum wrong); none for a file without the signature or too short to
    // hold the version.
    static std::optional<uint16_t> HeaderVersion(const std::vector<uint8_t>& image);

private:
    struct Transfer {
        bool write = false;
        int bank = 0;
        uint32_t position = 0;
    };
    struct Controller {
        PdControllerDescription::Controller facts;
        std::array<Bank, kBanks> banks;
        bool sink = false;
        bool isp = false;
        std::optional<uint64_t> ispAtMs;  // entering the ISP code at this time
        std::optional<int> bootedBank;
        bool booted = false;
        uint16_t version = 0;
        uint32_t restarts = 0;
        std::optional<Transfer> transfer;
        // The erase or chunk program that goes on after its request, and its bank.
        TornWrite torn;
        int tornBank = 0;
        // The Billboard function's registers, external data and selected PDO.
        std::array<uint8_t, 256> sfr{};
        std::vector<uint8_t> xdata;
        size_t pdo = 0;
    };
    // What a restart boots: the first valid bank, the ISP code, or one bank (the ISP code when it
    // holds no valid image).
    enum class Boot { Auto, IspCode, Bank0, Bank1 };

    Controller* Selected();
    const Controller* At(int port) const;
    bool InIspCode(Controller& c);
    void Restart(Controller& c, Boot boot = Boot::Auto);
    void BootBanks(Controller& c, Boot boot);
    bool ValidImage(const uint8_t* image, size_t available, uint16_t* version) const;
    bool Refuse(const char* why, uint16_t value);
    // A bank erase or program of [at, at + length) begins; it runs `pdChunkProgramMs`.
    void BeginBankWrite(Controller& c, int bank, uint32_t at, size_t length);

    bool ForController(uint8_t sub, bool in, uint16_t value, uint16_t length, uint8_t* data);
    bool BankChunk(Controller& c, bool write, uint16_t value, uint16_t length, uint8_t* data);
    bool BankStatus(Controller& c, uint16_t value, uint8_t* data);
    bool EnterIsp(Controller& c);
    void VersionRecord(uint8_t* data);
    bool HandOver();

    // The Billboard function's requests (KvPdFunction.cpp).
    bool FunctionIn(Controller& c, uint8_t command, uint16_t value, uint16_t index, uint16_t length, uint8_t* data);
    bool FunctionOut(Controller& c, uint8_t command, uint16_t value, uint16_t index, uint16_t length, uint8_t* data,
                     bool& restarted);
    bool FunctionFlash(Controller& c, bool write, uint16_t value, uint16_t index, uint16_t length, uint8_t* data);
    bool FunctionReset(Controller& c, uint8_t mode, bool& restarted);
    bool ReadCodeMemory(const Controller& c, uint16_t address, uint16_t length, uint8_t* data) const;
    uint8_t RunStateRegister(const Controller& c) const;
    bool FunctionRefuse(const char* why, bool in, uint16_t value, uint16_t index, uint16_t length);

    PdControllerDescription m_description;
    const DockModelSettings& m_settings;
    ViolationLog& m_violations;
    SpiFlash* m_hubFlash;
    std::vector<Controller> m_controllers;
    int m_selected = 0;
    bool m_hubHoldsFlash = false;
};

}  // namespace sim
