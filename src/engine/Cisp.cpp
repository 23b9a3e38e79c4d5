// Construction and destruction of the engine, and the parts of CISP that every file shares.
#include "engine/Cisp.h"
#include "engine/HidTransport.h"

#include "core/Log.h"

CISP::CISP() { LoadSettings(); }

CISP::~CISP() { CloseDevice(); }

kvi::Result CISP::CheckIcBonding(int maskRom, const char* boardText, uint8_t boardBonding, const char* imageText,
                                 uint8_t imageType, uint8_t imageBonding) {
    (void)maskRom;
    (void)boardText;
    (void)boardBonding;
    (void)imageText;
    (void)imageType;
    (void)imageBonding;
    return kvi::kNotSupported;
}

void CISP::Fail(const std::string& text) {
    m_lastError = text;
    Log(kLogError, "%s\n", text.c_str());
}
