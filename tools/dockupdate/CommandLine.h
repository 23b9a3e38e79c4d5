#pragma once
// The update program's command line: dockupdate [--dock FILE] ITEM... or
// dockupdate --dialog [--dock FILE] [--bound SECONDS], which runs the tool's dialog in the text
// host and gives up when it has not ended within SECONDS of real time (default 180), or
// dockupdate --help (or -h), which only prints the usage.
// An ITEM names a component by its settings token and the image to write into it, with the
// update mode where the default (1) does not fit: "hub=hub.bin", "hub:0=hub.bin".
#include <string>
#include <vector>

#include "usb/ComponentType.h"

namespace dockupdate {

struct UpdateItem {
    kvi::ComponentType type = kvi::ComponentType::None;
    int mode = 1;
    std::string image;
};

struct UpdateRequest {
    std::string dockFile = "docks/dock.ini";
    std::vector<UpdateItem> items;
    bool dialog = false;  // the dialog updates what the settings file names
    unsigned boundSeconds = 180;  // the dialog's run, in real time
    bool bounded = false;         // --bound was given
    bool help = false;            // --help or -h: the usage, nothing else
};

class CommandLine {
public:
    // False with `error` saying what is wrong, naming the argument at fault. A request for help
    // ends the reading where it stands: the run then only prints the usage.
    static bool Parse(const std::vector<std::string>& args, UpdateRequest& request, std::string& error);
    static const char* Usage();

private:
    static bool ParseItem(const std::string& text, UpdateItem& item, std::string& error);
    static bool ParseBound(const std::string& text, unsigned& seconds, std::string& error);
};

}  // namespace dockupdate
