#include "engine/routines.h"

#include "platform/paths.h"

namespace nimbrel {

void ClickSound(Context& ctx) { ctx.sound.playSync(joinPath(ctx.folders.dataFolder(), "click.wav")); }

void ClickSoundByName(Context& ctx) { ctx.sound.playSync(ctx.folders.findByName("click.wav")); }

void WaitSeconds(Context& ctx, double seconds)
{
    if (seconds <= 0)
        return;
    const double end = ctx.clock.now() + seconds;
    for (double now = ctx.clock.now(); now < end; now = ctx.clock.now())
        ctx.clock.processEvents(end - now);
}

SysError RefreshLists(Context& ctx)
{
    if (SysError error = ctx.surface.lists().reread())
        return error;
    ctx.surface.repaintFilesLbl();
    return {};
}

void labelClick(Context& ctx, int label, const std::function<void()>& operation)
{
    ctx.surface.setLabelBorder(label, true);
    WaitSeconds(ctx, 0.04);
    operation();
    ctx.surface.setLabelBorder(label, false);
}

SysError followFolderList(Context& ctx)
{
    Lists& lists = ctx.surface.lists();
    if (SysError error = ctx.folders.setCurrentDrive(ctx.folders.driveOf(lists.treePath())))
        return error;
    if (SysError error = ctx.folders.setCurrentFolder(lists.treePath()))
        return error;
    return ctx.folders.setCurrentFolder(lists.filePath());
}

}  // namespace nimbrel
