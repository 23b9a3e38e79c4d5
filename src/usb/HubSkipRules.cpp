/*
 * Decides by fixed substrings of a hub instance ID whether discovery skips that hub; every test is
 * a plain, case-sensitive substring search.
 */
#include "usb/HubSkipRules.h"

namespace kvi {
namespace {

bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

bool IsSkippedHubInstance(std::string_view id) {
    return Has(id, "ROOT") || Has(id, "VID_8087") ||
           (Has(id, "VID_2109") && !Has(id, "PID_0210") && !Has(id, "PID_2210")) ||
           (Has(id, "VID_050D") && Has(id, "PID_0307")) || (Has(id, "VID_F1A8") && Has(id, "PID_0608"));
}

}  // namespace kvi
