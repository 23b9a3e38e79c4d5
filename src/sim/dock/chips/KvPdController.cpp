/*
 * Models each Power Delivery controller's banks, power role and run state, and answers bridge
 * requests against them. Request checks the form, handles the bridge-wide sub-commands itself and
 * routes the rest through ForController to the controller picked by the last select. Restart
 * decides what a controller runs: the first bank holding a valid image, or the image read from the
 * hub's flash on a shared-flash dock. A controller with no valid image runs its ISP code. Bank
 * writes AND into the bank and open a TornWrite window, which PowerCycle may tear before the
 * controllers restart.
 */
#include "sim/dock/chips/KvPdController.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/Clock.h"
#include "platform/Host.h"
#include "sim/dock/SpiFlash.h"

namespace sim {
namespace {

// Sub-commands (wValue low byte).
constexpr uint8_t kRunningState = 0x00;
constexpr uint8_t kSink = 0x01;
constexpr uint8_t kEnterIsp = 0x03;
constexpr uint8_t kWriteChunk = 0x04;
constexpr uint8_t kBankStatus = 0x05;
constexpr uint8_t kReadChunk = 0x06;
constexpr uint8_t kSoftwareReset = 0x07;
constexpr uint8_t kSelect = 0x09;
constexpr uint8_t kIspType = 0x0A;
constexpr uint8_t kVersion = 0x0D;
constexpr uint8_t kFlashControl = 0x0E;

// Chunk lengths a bank write may carry; KnownForm lets reads take only kChunk.
constexpr uint16_t kChunk = 64;
constexpr uint16_t kOneChunk = 8;
// wValue bit 8 on a chunk: when it is clear, the transfer ends after this chunk.
constexpr uint16_t kMoreChunks = 0x100;
constexpr uint8_t kSinkStatus = 0x81;

// The PD image: signature at 249-255, version at 32720 (big-endian), checksum in the last two bytes.
constexpr size_t kSignatureAt = 249;
constexpr size_t kSignatureEnd = 256;
constexpr size_t kVersionAt = 32720;

// Running-block codes of the version record.
constexpr uint8_t kNothingBooted = 0;
constexpr uint8_t kNoRecovery = 1;
constexpr uint8_t kBooted1 = 2;
constexpr uint8_t kBooted0 = 3;

// The direction and length of each sub-command addressed to a controller.
struct Form {
    uint8_t sub;
    bool in;
    uint16_t length;
};
// Each entry is one accepted sub-command, direction and wLength; kWriteChunk appears twice so both
// chunk lengths pass.
constexpr Form kControllerForms[] = {
    {kRunningState, true, 1}, {kSink, false, 0},        {kSink, true, 1},      {kEnterIsp, false, 0},
    {kWriteChunk, false, kChunk}, {kWriteChunk, false, kOneChunk}, {kBankStatus, true, 1},
    {kReadChunk, true, kChunk},   {kSoftwareReset, false, 0},
};

bool KnownForm(uint8_t sub, bool in, uint16_t length) {
    for (const Form& f : kControllerForms)
        if (f.sub == sub && f.in == in && f.length == length) return true;
    return false;
}

// Sub-commands whose high byte carries fields.
bool HasFields(uint8_t sub) { return sub == kWriteChunk || sub == kReadChunk || sub == kBankStatus || sub == kSelect; }

// Appends the request as bmRequestType (C0 for IN, 40 for OUT), bRequest A9 and its fields to the
// reason.
std::string Describe(const char* why, bool in, uint16_t value, uint16_t index, uint16_t length) {
    char text[96];
    std::snprintf(text, sizeof text, ": %s A9 wValue %04X wIndex %04X wLength %u", in ? "C0" : "40", value, index,
                  length);
    return why + std::string(text);
}

uint16_t BigEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

// Each bank is the given image, cut or padded with 0xFF, so every bank holds exactly kBankSize
// bytes.
KvPdController::KvPdController(const PdControllerDescription& description, const DockModelSettings& settings,
                               ViolationLog& violations, SpiFlash* hubFlash)
    : m_description(description), m_settings(settings), m_violations(violations), m_hubFlash(hubFlash) {
    for (const PdControllerDescription::Controller& facts : description.controllers) {
        Controller c;
        c.facts = facts;
        const std::vector<uint8_t>* images[kBanks] = {&facts.bank0, &facts.bank1};
        for (int b = 0; b < kBanks; ++b) {
            c.banks[b].assign(kBankSize, 0xFF);
            const size_t n = std::min<size_t>(images[b]->size(), kBankSize);
            std::copy_n(images[b]->begin(), n, c.banks[b].begin());
        }
        c.xdata.assign(0x10000, 0);
        c.xdata[0xE0] = settings.billboardModelByte;
        Restart(c);
        // Restart counted the power-on boot; resetting the count makes Restarts report only later
        // ones.
        c.restarts = 0;
        m_controllers.push_back(std::move(c));
    }
}

// ---- Images and boot ----

bool KvPdController::SignatureOf(const uint8_t* image, size_t available, uint32_t& size) {
    if (available < kSignatureEnd) return false;
    const uint8_t* s = image + kSignatureAt;
    // Bytes 249-255 must be D or S, then SPI, two decimal digits and K. The digits give the size
    // in KiB, so 48 gives 49152, and only 32, 48 and 64 pass.
    if ((s[0] != 'D' && s[0] != 'S') || s[1] != 'S' || s[2] != 'P' || s[3] != 'I' || s[6] != 'K') return false;
    // This is computed before the digit check; a non-digit wraps here, but the next line rejects
    // it.
    const uint32_t kb = (s[4] - uint32_t{'0'}) * 10u + (s[5] - uint32_t{'0'});
    if (s[4] < '0' || s[4] > '9' || s[5] < '0' || s[5] > '9' || (kb != 32 && kb != 48 && kb != 64)) return false;
    size = kb * 1024u;
    return true;
}

bool KvPdController::ValidImage(const uint8_t* image, size_t available, uint16_t* version) const {
    uint32_t size = 0;
    // The size from the digits must fit in the bytes given, so the checksum never reads past a
    // bank or a short file.
    if (!SignatureOf(image, available, size) || size > available) return false;
    if (m_settings.pdBootChecksChecksum) {
        uint32_t sum = 0;
        // Sums every byte before the last two and keeps the low 16 bits. A 32 KiB image sums bytes
        // 0-32765 and compares the result with bytes 32766-32767, read big-endian.
        for (uint32_t i = 0; i + 2 < size; ++i) sum += image[i];
        if (static_cast<uint16_t>(sum) != BigEndian16(image + size - 2)) return false;
    }
    if (version != nullptr) *version = size >= kVersionAt + 2 ? BigEndian16(image + kVersionAt) : 0;
    return true;
}

std::optional<uint16_t> KvPdController::ImageVersion(const std::vector<uint8_t>& image) const {
    uint16_t version = 0;
    if (!ValidImage(image.data(), image.size(), &version)) return std::nullopt;
    return version;
}

std::optional<uint16_t> KvPdController::HeaderVersion(const std::vector<uint8_t>& image) {
    uint32_t size = 0;
    // Needs only the signature and enough bytes for the version field; the size digits and
    // checksum are not checked.
    if (!SignatureOf(image.data(), image.size(), size) || image.size() < kVersionAt + 2) return std::nullopt;
    return BigEndian16(image.data() + kVersionAt);
}

// Clears the role, ISP state, transfer and boot record before booting, so none of them carry over
// from the previous run.
void KvPdController::Restart(Controller& c, Boot boot) {
    c.sink = false;
    c.isp = false;
    c.ispAtMs.reset();
    c.transfer.reset();
    c.bootedBank.reset();
    c.booted = false;
    c.version = 0;
    ++c.restarts;
    if (SharesHubFlash()) {
        // With no hub flash, the empty bank fails SignatureOf's length check and the controller
        // falls to its ISP code.
        const Bank image = m_hubFlash ? m_hubFlash->Contents(m_description.sharedFlashAddress, kBankSize) : Bank();
        c.booted = ValidImage(image.data(), image.size(), &c.version);
    } else {
        BootBanks(c, boot);
    }
    if (!c.booted) c.version = 0;
    // After a restart, exactly one of booted and isp is true.
    c.isp = !c.booted;
}

void KvPdController::BootBanks(Controller& c, Boot boot) {
    std::vector<int> order;
    // Auto tries the preferred bank, then the other. IspCode leaves the order empty, so nothing
    // boots. Bank0 or Bank1 tries that bank alone.
    if (boot == Boot::Auto) {
        const int first = m_settings.pdBootOrder == PdBootOrder::Bank0First ? 0 : 1;
        order = {first, 1 - first};
    } else if (boot != Boot::IspCode) {
        order = {boot == Boot::Bank0 ? 0 : 1};
    }
    for (int bank : order) {
        // ValidImage writes c.version only on success, so a failed bank leaves it at 0.
        if (!ValidImage(c.banks[bank].data(), c.banks[bank].size(), &c.version)) continue;
        c.booted = true;
        c.bootedBank = bank;
        return;
    }
}

void KvPdController::BeginBankWrite(Controller& c, int bank, uint32_t at, size_t length) {
    // PowerCycle tears this bank, so the bank of the latest write is remembered.
    c.tornBank = bank;
    c.torn.Begin(c.banks[static_cast<size_t>(bank)], at, length);
    c.torn.RunsUntil(platform::Clock().TickMs() + m_settings.pdChunkProgramMs);
}

void KvPdController::PowerCycle() {
    for (Controller& c : m_controllers) {
        // Tearing happens before Restart so the boot sees the torn bank; for example, a
        // half-erased bank no longer validates.
        if (m_settings.powerLossTearsRunningWrite)
            c.torn.Tear(c.banks[static_cast<size_t>(c.tornBank)], m_settings.tornWriteDonePercent);
        Restart(c);
    }
    m_selected = 0;
    m_hubHoldsFlash = false;
}

// ---- Requests ----

bool KvPdController::Refuse(const char* why, uint16_t value) {
    // Logs the refusal as PdRequestRefused; the false return stalls the request.
    char text[24];
    std::snprintf(text, sizeof text, " (wValue %04X)", value);
    m_violations.Record(ViolationKind::PdRequestRefused, 0, why + std::string(text));
    return false;
}

bool KvPdController::Request(bool in, uint16_t value, uint16_t index, uint16_t length, uint8_t* data) {
    const uint8_t sub = static_cast<uint8_t>(value & 0xFF);
    auto unknown = [&](const char* why) {
        m_violations.Record(ViolationKind::UnknownRequest, 0, Describe(why, in, value, index, length));
        return false;
    };
    if (index != 0) return unknown("bridge request with a wIndex");
    // Sub-commands without fields must have a zero high byte in wValue.
    if (!HasFields(sub) && (value >> 8) != 0) return unknown("bridge sub-command with fields it does not have");
    switch (sub) {
        case kSelect:
            if (in || length != 0) return unknown("bridge select of another form");
            // Any high byte is stored. An out-of-range port later makes Selected return null, so
            // controller requests stall without a violation.
            m_selected = value >> 8;
            return true;
        case kIspType:
            if (!in || length != 2) return unknown("bridge update-method query of another form");
            data[0] = static_cast<uint8_t>(m_controllers.size());
            data[1] = m_description.updateMethod;
            return true;
        case kVersion:
            if (!in || length != 6) return unknown("bridge version request not modelled");
            VersionRecord(data);
            return true;
        case kFlashControl:
            if (in || length != 0) return unknown("bridge flash hand-over of another form");
            return HandOver();
        default:
            if (!KnownForm(sub, in, length)) return unknown("bridge sub-command not modelled");
            return ForController(sub, in, value, length, data);
    }
}

KvPdController::Controller* KvPdController::Selected() {
    return m_selected >= 0 && static_cast<size_t>(m_selected) < m_controllers.size()
               ? &m_controllers[static_cast<size_t>(m_selected)]
               : nullptr;
}

const KvPdController::Controller* KvPdController::At(int port) const {
    return port >= 0 && static_cast<size_t>(port) < m_controllers.size() ? &m_controllers[static_cast<size_t>(port)]
                                                                          : nullptr;
}

bool KvPdController::InIspCode(Controller& c) {
    // ISP entry completes lazily: the first check at or after ispAtMs sets isp and clears the
    // schedule.
    if (c.ispAtMs && platform::Clock().TickMs() >= *c.ispAtMs) {
        c.isp = true;
        c.ispAtMs.reset();
    }
    return c.isp;
}

bool KvPdController::ForController(uint8_t sub, bool in, uint16_t value, uint16_t length, uint8_t* data) {
    Controller* c = Selected();
    if (c == nullptr) return false;  // nobody answers at that port
    // Any other request ends an open chunk transfer. The next chunk then restarts at position 0
    // and, if it writes, erases the bank again.
    if (sub != kWriteChunk && sub != kReadChunk) c->transfer.reset();
    switch (sub) {
        case kRunningState: data[0] = InIspCode(*c) ? 0 : m_settings.pdFirmwareRunningState; return true;
        case kSink:
            // IN reports the role. OUT switches to sink only when acceptsSink allows it, yet
            // succeeds either way.
            if (in)
                data[0] = c->sink ? kSinkStatus : m_settings.pdNotSinkStatus;
            else if (c->facts.acceptsSink)
                c->sink = true;
            return true;
        case kEnterIsp: return EnterIsp(*c);
        case kWriteChunk: return BankChunk(*c, true, value, length, data);
        case kReadChunk: return BankChunk(*c, false, value, length, data);
        case kBankStatus: return BankStatus(*c, value, data);
        case kSoftwareReset:
            // A reset reboots by bank order and hands any shared flash back to the controllers.
            Restart(*c);
            m_hubHoldsFlash = false;
            return true;
        default: return false;
    }
}

bool KvPdController::EnterIsp(Controller& c) {
    // If the controller is already in ISP code or already scheduled, succeed without rescheduling.
    if (InIspCode(c) || c.ispAtMs) return true;
    if (m_settings.pdIspNeedsSink && !c.sink) return true;  // a source keeps running its firmware
    c.ispAtMs = platform::Clock().TickMs() + m_settings.pdIspEntryMs;
    // Checked at once, so a pdIspEntryMs of 0 enters the ISP code within this request.
    InIspCode(c);
    return true;
}

bool KvPdController::BankChunk(Controller& c, bool write, uint16_t value, uint16_t length, uint8_t* data) {
    if (SharesHubFlash()) return Refuse("bank chunk on a controller without banks of its own", value);
    if (!InIspCode(c)) return Refuse("bank chunk while the controller runs its firmware", value);
    // The bank is wValue bit 9 and up, because bit 8 is kMoreChunks: 0x0304 asks for bank 1 with
    // more chunks to follow.
    const int bank = value >> 9;
    if (bank >= kBanks) return Refuse("bank chunk for a bank the controller does not have", value);
    // A write erases the whole bank when it opens a transfer: when none is open, a read is open,
    // or one is open on the other bank.
    const bool erases = write && (!c.transfer || !c.transfer->write || c.transfer->bank != bank);
    if (!c.transfer || c.transfer->write != write || c.transfer->bank != bank) c.transfer = Transfer{write, bank, 0};
    Bank& bytes = c.banks[bank];
    const uint32_t at = c.transfer->position;
    // Chunks run on from position 0. The position plus this chunk must stay within the bank;
    // otherwise the transfer is dropped and refused.
    if (at + length > kBankSize) {
        c.transfer.reset();
        return Refuse("bank chunk past the bank's end", value);
    }
    // The tear window spans the whole bank when erasing, and only this chunk otherwise.
    if (write) BeginBankWrite(c, bank, erases ? 0 : at, erases ? kBankSize : length);
    if (erases) std::fill(bytes.begin(), bytes.end(), uint8_t{0xFF});
    size_t raised = 0;
    for (uint16_t i = 0; i < length; ++i) {
        if (!write) {
            data[i] = bytes[at + i];
            continue;
        }
        // Counts bytes that needed a bit raised, then ANDs as flash does, so cleared bits stay
        // cleared.
        if ((data[i] & ~bytes[at + i]) != 0) ++raised;
        bytes[at + i] &= data[i];
    }
    if (raised != 0)
        m_violations.Record(ViolationKind::ProgramOverUnerased, at,
                            std::to_string(raised) + " PD bank byte(s) needed a 0 -> 1 change");
    // For example, three 64-byte writes with wValue 0x0104, 0x0104 and 0x0004 erase bank 0, fill
    // bytes 0-191 and close the transfer.
    c.transfer->position = at + length;
    if ((value & kMoreChunks) == 0) c.transfer.reset();
    return true;
}

bool KvPdController::BankStatus(Controller& c, uint16_t value, uint8_t* data) {
    if (SharesHubFlash()) return Refuse("bank status on a controller without banks of its own", value);
    const int field = value >> 8;
    // Field 0 means bank 0 and field 2 means bank 1, because the bank number sits one bit up, as
    // in a chunk's wValue.
    if (field != 0 && field != 2) return Refuse("bank status for a bank the controller does not have", value);
    const Bank& bytes = c.banks[field == 0 ? 0 : 1];
    // Replies 1 when the bank holds an image ValidImage would boot.
    data[0] = ValidImage(bytes.data(), bytes.size(), nullptr) ? 1 : 0;
    return true;
}

void KvPdController::VersionRecord(uint8_t* data) {
    const Controller* selected = At(m_selected);
    uint8_t block = kNothingBooted;
    if (selected != nullptr && selected->booted) {
        // A controller without two-bank recovery, or one booted from shared flash with no bank,
        // reports kNoRecovery.
        if (!selected->facts.twoBankRecovery || !selected->bootedBank)
            block = kNoRecovery;
        else
            block = *selected->bootedBank == 0 ? kBooted0 : kBooted1;
    }
    // These are the versions booted by controllers 0 and 1, not the versions in banks 0 and 1.
    const uint16_t v0 = Version(0);
    const uint16_t v1 = Version(1);
    // Sent low byte first, unlike the image's big-endian field: 0x1234 goes out as 34 12.
    data[0] = static_cast<uint8_t>(v0);
    data[1] = static_cast<uint8_t>(v0 >> 8);
    data[2] = block;
    data[3] = static_cast<uint8_t>(v1);
    data[4] = static_cast<uint8_t>(v1 >> 8);
    data[5] = m_settings.pdVersionRecordByte5;
}

bool KvPdController::HandOver() {
    // Without shared flash there is nothing to hand over, and the request succeeds.
    if (!SharesHubFlash()) return true;
    for (Controller& c : m_controllers) {
        // Every controller must be in ISP code; this check also completes any scheduled ISP entry.
        if (!InIspCode(c)) return Refuse("flash hand-over while a controller runs its firmware", kFlashControl);
    }
    m_hubHoldsFlash = true;
    return true;
}

// ---- Inspection ----

bool KvPdController::RunsIspCode(int port) const {
    const Controller* c = At(port);
    if (c == nullptr) return false;
    // Works out the lazy ISP entry without storing it, so inspection changes no state.
    return c->isp || (c->ispAtMs && platform::Clock().TickMs() >= *c->ispAtMs);
}

bool KvPdController::IsSink(int port) const { return At(port) != nullptr && At(port)->sink; }

std::optional<int> KvPdController::BootedBank(int port) const {
    return At(port) != nullptr ? At(port)->bootedBank : std::nullopt;
}

uint16_t KvPdController::Version(int port) const { return At(port) != nullptr ? At(port)->version : 0; }

const KvPdController::Bank& KvPdController::BankBytes(int port, int bank) const {
    // A bad port or bank returns one shared empty bank instead.
    static const Bank kNone;
    const Controller* c = At(port);
    return c != nullptr && bank >= 0 && bank < kBanks ? c->banks[static_cast<size_t>(bank)] : kNone;
}

uint32_t KvPdController::Restarts(int port) const { return At(port) != nullptr ? At(port)->restarts : 0; }

}  // namespace sim
