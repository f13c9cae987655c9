// The two association commands of the GP2 menu, "Associate .VTL with Vantorel" and "Remove .VTL
// association", and the values the main window gives its TShellExt.
#pragma once

#include "commands/Dialogs.h"
#include "platform/Result.h"
#include "shell/ShellExt.h"

namespace vantorel {

// Gives `shellExt` the main window's values, setting them in the window's order: IconIndex 0,
// ExtDescription "VTL File", FileDescription "GP2 Gaugewright File", Extension ".VTL", OpenWith
// (ignored), OpenWithMe true (OpenWith becomes the running program's path), ParamString "%1".
void ApplyMainWindowValues(TShellExt& shellExt);

inline constexpr const char* kAssociatedMessage = ".VTL file extension succesfully registered to Vantorel";
inline constexpr const char* kUnassociatedMessage = ".VTL file extension succesfully unregistered";

// "Associate .VTL with Vantorel": registers and, on success, shows the information box
// kAssociatedMessage. A failure shows nothing; the result tells it, with the reason.
Result<> AssociateVtl(TShellExt& shellExt, Dialogs& dialogs);
// "Remove .VTL association": unregisters and, on success, shows kUnassociatedMessage, with the
// desktop's note (a default put back, a system-wide entry hidden) on the lines under it. A
// failure shows nothing; the result tells it, with the reason.
Result<> RemoveVtlAssociation(TShellExt& shellExt, Dialogs& dialogs);

}  // namespace vantorel
