// Sending a hub that runs its firmware into its mask-ROM code: register 0x06FF is set to 1, then
// the mode request with wValue 2 restarts the hub.
#include "core/Log.h"
#include "engine/Cisp.h"
#include "engine/EngineErrors.h"

using namespace kvflt;

namespace {

constexpr uint8_t kRegisterWrite = 0x73;
constexpr uint16_t kRegisterSpace = 4;
constexpr uint16_t kMaskRomSwitchRegister = 0x06FF;
constexpr uint16_t kModeRestart = 2;

constexpr uint8_t kSwitchSent = 0;
constexpr uint8_t kAlreadyMaskRom = 1;
constexpr uint8_t kSwitchFailed = 255;

}  // namespace

uint8_t CISP::SwitchHubToMaskCode(int index) {
    const uint8_t result = SwitchSelectedHubToMaskCode(index);
    if (OpenPerCommand()) CloseDevice();
    return result;
}

uint8_t CISP::SwitchSelectedHubToMaskCode(int index) {
    if (OpenAndSelectHub(index) != 0) return kSwitchFailed;
    KV_USB_DEVICE record;
    if (!GetHubInfo(record, index, 0)) {
        SetLastError(engine_error::k425HubInfo);
        return kSwitchFailed;
    }
    KvToolString tool;
    bool hasTool = false;
    if (HubRunsMaskRom(index, record, tool, hasTool)) return kAlreadyMaskRom;
    const uint8_t one = 1;
    RequestBuffer setRegister({kRequestTypeVendorOut, kRegisterWrite, kRegisterSpace, kMaskRomSwitchRegister, 1}, &one);
    if (!SendCommand(setRegister.Bytes(), setRegister.Size())) return kSwitchFailed;
    // The hub restarts on this request; whether its answer arrives is not tested.
    RequestBuffer restart({kRequestTypeVendorOut, m_modeCode, kModeRestart, 0, 0});
    SendCommand(restart.Bytes(), restart.Size());
    return kSwitchSent;
}
