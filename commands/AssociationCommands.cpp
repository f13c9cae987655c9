/*
 * Fills a TShellExt with fixed values and runs its registration or removal, showing the matching
 * message box only after success.
 */
#include "commands/AssociationCommands.h"

namespace vantorel {

void ApplyMainWindowValues(TShellExt& shellExt) {
  shellExt.SetIconIndex(0);
  shellExt.SetExtDescription("VTL File");
  shellExt.SetFileDescription("GP2 Gaugewright File");
  shellExt.SetExtension(".VTL");
  shellExt.SetOpenWith("[Self]");
  shellExt.SetOpenWithMe(true);
  shellExt.SetParamString("%1");
}

bool AssociateVtl(TShellExt& shellExt, Dialogs& dialogs) {
  // Returning before the box leaves it to the caller to report the failure.
  if (!shellExt.Register()) return false;
  dialogs.Information(kAssociatedMessage);
  return true;
}

bool RemoveVtlAssociation(TShellExt& shellExt, Dialogs& dialogs) {
  if (!shellExt.Unregister()) return false;
  dialogs.Information(kUnassociatedMessage);
  return true;
}

}  // namespace vantorel
