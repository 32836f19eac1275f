#pragma once
// The program's own small services, used by every command.
#include <functional>

#include "engine/context.h"

namespace nimbrel {

// Plays click.wav from the program's data folder (the program folder in the build),
// synchronously.
void ClickSound(Context& ctx);
// Plays "click.wav" looked up from the current folder, then (installed) from the data
// folder; the default sound where neither holds it.
void ClickSoundByName(Context& ctx);
// Waits `seconds`, processing window events meanwhile and sleeping between them. A delay
// of 0 or less returns at once without processing events.
void WaitSeconds(Context& ctx, double seconds);
// Re-reads the folder list, the file list, the folder list again (one read of a folder
// feeds all three), then repaints FilesLbl.
// Stops at the first list that cannot be read and reports it.
SysError RefreshLists(Context& ctx);
// The side-menu click pattern: border on label `label`, a short wait, the operation,
// border off.
void labelClick(Context& ctx, int label, const std::function<void()>& operation);
// "Follow the folder list": the folder list's drive and folder current, then the file
// list's folder.
SysError followFolderList(Context& ctx);

}  // namespace nimbrel
