#pragma once
// The update program's dialog mode: the tool's application and dialog run in the text host on the
// virtual dock. The host presses Start Update as soon as a scan enables it; a failed update leaves
// the dialog open, so the run closes it once its status line shows the failure. Every way the run
// fails is told on standard error with its reason; a run that ends without the success box (and
// so without the re-plug it asks for) prints, last on standard output, the hubs it leaves in ISP
// mode.
#include "dockupdate/DockHost.h"

namespace dockupdate {

// Runs the application. Returns 0 when the success box was shown and, once the dock is
// re-plugged, every row's chip runs the version of its image and every other chip what it ran
// before; 1 when not; 2 without a settings
// file beside the program (the dialog would have no rows); kExitNoEnd when the dialog has not
// ended within `boundSeconds` of real time.
int RunDialogMode(DockHost& host, unsigned boundSeconds);

}  // namespace dockupdate
