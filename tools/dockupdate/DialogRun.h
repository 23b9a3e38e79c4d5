#pragma once
// The update program's dialog mode: the tool's application and dialog run in the text host on the
// virtual dock. The host presses Start Update as soon as a scan enables it; a failed update leaves
// the dialog open, so the run closes it once its status line shows the failure.
#include "dockupdate/DockHost.h"

namespace dockupdate {

// Runs the application; 0 when the success box was shown, 1 otherwise.
int RunDialogMode(DockHost& host);

}  // namespace dockupdate
