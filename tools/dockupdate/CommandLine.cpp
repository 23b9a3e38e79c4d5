/*
 * Turns the program's argument list into an UpdateRequest. Parse walks the arguments in order,
 * taking option values as it goes and handing each item to ParseItem and each --bound value to
 * ParseBound. Only after the whole list is read does it reject combinations that do not fit, so
 * option order does not matter. Every failure sets error and returns false, leaving the request
 * partly filled.
 */
#include "dockupdate/CommandLine.h"

#include <cstdlib>

namespace dockupdate {
namespace {

// The update modes an item may carry (the hub programmer tells 6 and 7 apart from the others).
constexpr long kLargestMode = 99;
// The longest bound a dialog run may be given, in seconds.
constexpr long kLargestBound = 3600;

// Tries each component number in turn against its settings token; None means no match, which
// ParseItem reports as an error.
kvi::ComponentType TypeOfToken(const std::string& token) {
    for (int n = 0; n < kvi::kComponentTypeCount; ++n) {
        const kvi::ComponentType type = kvi::ComponentFromNumber(n);
        if (kvi::ComponentSettingsToken(type) == token) return type;
    }
    return kvi::ComponentType::None;
}

}  // namespace

const char* CommandLine::Usage() {
    return "usage: dockupdate [--dock FILE] ITEM...\n"
           "       dockupdate --dialog [--dock FILE] [--bound SECONDS]\n"
           "  Updates the virtual dock that FILE describes (default docks/dock.ini) and reports what it\n"
           "  runs before and after.\n"
           "  ITEM: TOKEN[:MODE]=IMAGE, TOKEN one of hub, pd, hb, sd, sc, ds, mcu (the component),\n"
           "  MODE the update mode (default 1), IMAGE the firmware image; for example hub=hub.bin\n"
           "  --dialog: the tool's dialog in text mode updates the items of the settings file\n"
           "  (KVHub.ini beside the program), pressing Start Update once the dock matches them; it gives\n"
           "  up, saying why, when the dialog has not ended within SECONDS of real time (default 180).\n"
           "  --help, -h: prints this text.\n";
}

// "hub:0=hub.bin" gives head "hub:0", colon at 3, type from "hub", mode 0 and image "hub.bin"; a
// text ending in '=' has no image and is rejected.
bool CommandLine::ParseItem(const std::string& text, UpdateItem& item, std::string& error) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals + 1 == text.size()) {
        error = "\"" + text + "\" is not TOKEN[:MODE]=IMAGE";
        return false;
    }
    const std::string head = text.substr(0, equals);
    const size_t colon = head.find(':');
    // With no colon, substr(0, npos) takes the whole head as the token.
    item.type = TypeOfToken(head.substr(0, colon));
    if (item.type == kvi::ComponentType::None) {
        error = "\"" + head.substr(0, colon) + "\" names no component (hub, pd, hb, sd, sc, ds, mcu)";
        return false;
    }
    // Set here so an item passed in with another mode still gets the default when no MODE is
    // written.
    item.mode = 1;
    if (colon != std::string::npos) {
        const std::string mode = head.substr(colon + 1);
        char* end = nullptr;
        const long value = std::strtol(mode.c_str(), &end, 10);
        // The empty check is needed because strtol on "" returns 0 with end at the terminator,
        // which would otherwise pass. A trailing character such as "1x" leaves *end nonzero, but
        // leading spaces are skipped by strtol and accepted.
        if (mode.empty() || *end != '\0' || value < 0 || value > kLargestMode) {
            error = "\"" + mode + "\" is not an update mode (0 to 99)";
            return false;
        }
        item.mode = static_cast<int>(value);
    }
    item.image = text.substr(equals + 1);
    return true;
}

// Same checks as a mode, with range 1 to 3600; "0" is rejected.
bool CommandLine::ParseBound(const std::string& text, unsigned& seconds, std::string& error) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 1 || value > kLargestBound) {
        error = "--bound: \"" + text + "\" is not a number of seconds (1 to 3600)";
        return false;
    }
    seconds = static_cast<unsigned>(value);
    return true;
}

bool CommandLine::Parse(const std::vector<std::string>& args, UpdateRequest& request, std::string& error) {
    // Resets the request, so defaults such as the dock file and the 180 s bound hold unless an
    // option changes them.
    request = UpdateRequest{};
    std::string firstItem;
    for (size_t i = 0; i < args.size(); ++i) {
        // Help returns at once: later arguments are not read and the combination checks below are
        // skipped.
        if (args[i] == "--help" || args[i] == "-h") {
            request.help = true;
            return true;
        }
        if (args[i] == "--dock") {
            // The next argument is taken as the file even if it starts with '-', so "--dock
            // --dialog" names a file "--dialog".
            if (i + 1 == args.size() || args[i + 1].empty()) {
                error = "--dock needs a file";
                return false;
            }
            request.dockFile = args[++i];
        } else if (args[i] == "--dialog") {
            request.dialog = true;
        } else if (args[i] == "--bound") {
            if (i + 1 == args.size()) {
                error = "--bound needs a number of seconds";
                return false;
            }
            // ++i consumes the value; a repeated --bound keeps the last.
            if (!ParseBound(args[++i], request.boundSeconds, error)) return false;
            request.bounded = true;
        } else if (args[i].rfind("-", 0) == 0) {
            error = "unknown option \"" + args[i] + "\"";
            return false;
        } else {
            UpdateItem item;
            if (!ParseItem(args[i], item, error)) return false;
            // Kept only to name the offending item in the --dialog error below.
            if (request.items.empty()) firstItem = args[i];
            request.items.push_back(item);
        }
    }
    if (request.bounded && !request.dialog) {
        error = "--bound is an option of the dialog's run (--dialog)";
        return false;
    }
    if (request.dialog && !request.items.empty()) {
        error = "--dialog takes no item (\"" + firstItem + "\"): the dialog takes its items from the settings file";
        return false;
    }
    if (!request.dialog && request.items.empty()) {
        error = "no item to update";
        return false;
    }
    return true;
}

}  // namespace dockupdate
