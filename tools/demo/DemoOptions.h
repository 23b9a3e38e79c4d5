#pragma once
// The demonstration's command line:
//   KVISPDockingDemo [--language ID] [--hold FILE] [--refuse-writes] [--close-at-box]
//                    [--cut-hub-image BYTES] [--damage-hub-image OFFSET]
//   --language ID  the system's default UI language of the virtual Windows (a language id, decimal
//                  or 0x hexadecimal; default 0x0409, English (United States)), from which the
//                  tool chooses its texts
//   --hold FILE    once the update has ended, before the first message box, write FILE (the main
//                  dialog's window rectangle on the desktop: "X Y WIDTH HEIGHT") and wait until it
//                  is removed (at most kHoldBoundMs), so that a screenshot can be taken
//   --refuse-writes
//                  from the press of Start Update on, the dock's hub refuses every flash write
//                  request (it stalls them), so that the update fails
//   --close-at-box
//                  the user closes the dialog just as a thread other than the dialog's is about to
//                  show a box after the update (the success box, from the thread that ends the
//                  run), and the box goes on only once the dialog's destruction has begun
//   --cut-hub-image BYTES
//                  the hub's new image is written cut to its first BYTES bytes (1 to 65535), as a
//                  file cut short in a download would be, so that the update refuses it
//   --damage-hub-image OFFSET
//                  the hub's new image is written with 64 bytes zeroed from OFFSET (0 to 65472), its
//                  stored checksum as it was, as a broken download leaves a file of the right
//                  length, so that the tool refuses it
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace demo {

struct DemoOptions {
    uint16_t uiLanguage = 0x0409;
    std::string holdFile;  // empty: no hold
    bool refuseWrites = false;
    bool closeAtBox = false;
    uint32_t cutHubImage = 0;  // 0: the whole image
    std::optional<uint32_t> damageHubImage;  // where 64 bytes of the hub's image are zeroed
};

// Reads the arguments after the program's name; false with `error` set on anything else, naming
// the argument at fault, followed by the usage line.
bool ParseDemoOptions(const std::vector<std::string>& args, DemoOptions& out, std::string& error);

}  // namespace demo
