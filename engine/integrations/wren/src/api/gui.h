// The Gui bindings of the module "engine": one script window at a time in the renderer's GUI context, with a
// label, a button, a one-line edit field and dynamic rows. The bindings track the script's window, so that a
// nested begin, an end without a begin and widgets outside a window do nothing.
#pragma once

#include "wren/script_context.h"
#include "wren/wren_api.h"

namespace Orvel3D
{

// Ends the window the script began and left open in `context`'s GUI context, if any; the Wren host calls it
// after every call into the VM, whether that call failed or not.
void CloseScriptGuiWindow(ScriptContext& context);

} // namespace Orvel3D
