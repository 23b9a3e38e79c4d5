#pragma once
// The status texts with which the dialog ends a failed update. A failed update leaves the dialog
// open, so a scripted run closes it once its status line shows one of them.
#include <string>

#include "app/MessageTables.h"

namespace dockupdate {

// Whether `status` is a failure's status text (message 28 or 54) in `language`.
inline bool IsFailureStatus(const std::string& status, int language) {
    constexpr int kFailureStatuses[] = {28, 54};
    for (const int message : kFailureStatuses) {
        if (status == app::MessageText(language, message)) return true;
    }
    return false;
}

}  // namespace dockupdate
