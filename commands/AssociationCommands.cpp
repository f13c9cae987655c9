/*
 * Fills a shell extension object with the main window's values and runs its register and
 * unregister calls, turning each success into an information box and handing each failure back
 * without one.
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

Result<> AssociateVtl(TShellExt& shellExt, Dialogs& dialogs) {
  Result<> done = shellExt.Register();
  if (done.ok()) dialogs.Information(kAssociatedMessage);
  return done;
}

Result<> RemoveVtlAssociation(TShellExt& shellExt, Dialogs& dialogs) {
  const Result<std::string> done = shellExt.Unregister();
  // The two results differ in type, so only the reason is carried over.
  if (!done.ok()) return Result<>::Failure(done.reason());
  dialogs.Information(done->empty() ? std::string(kUnassociatedMessage) : kUnassociatedMessage + ("\n" + *done));
  return Result<>::Success();
}

}  // namespace vantorel
