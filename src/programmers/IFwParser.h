#pragma once
// A firmware image parser: loads an update item's image, reads its version and size, checks its
// header and patches it for the dock it is written to.
#include <span>
#include <string>

#include "core/ResultCodes.h"
#include "programmers/IspItem.h"
#include "usb/KvDevice.h"

namespace kvi {

class IFwParser {
public:
    // Loads, patches and lays out several items as one flash image in a new file of the working
    // directory; `fileName` receives its name.
    virtual Result MakeRom(const KvDevice* device, std::span<IspItem> items, std::string& fileName) = 0;
    virtual Result Load(const KvDevice* device, IspItem* item) = 0;
    // The image's version (0 to 0xFFFF) or a failure code.
    virtual Result GetFwVersion(const KvDevice* device, const IspItem* item) = 0;
    // The bank image's size in bytes or a failure code.
    virtual Result GetFwSize(const KvDevice* device, const IspItem* item) = 0;
    virtual Result CheckHeader(const KvDevice* device, const IspItem* item) = 0;
    virtual Result AlterFwContent(const KvDevice* device, IspItem* item) = 0;

protected:
    ~IFwParser() = default;
};

}  // namespace kvi
