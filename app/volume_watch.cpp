#include "app/volume_watch.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>

#include "platform/blocking_call.h"
#include "platform/volumes.h"
#include "site/report.h"
#include "site/text_report.h"

namespace nimbrel {

namespace {

// `given` made absolute by its text alone: nothing is asked of the volume yet.
std::string absoluteText(const std::string& given)
{
    if (!given.empty() && given.front() == '/')
        return given;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd))
        return given;
    const std::string here = cwd;
    return here == "/" ? "/" + given : here + "/" + given;
}

std::string volumeName(const Volume& volume)
{
    if (!volume.network)
        return "the drive " + site::printable(volume.root);
    return "the share " + site::printable(volume.label.empty() ? volume.root : volume.label);
}

}  // namespace

int runOnItsVolume(const std::string& given, bool changes,
                   const std::function<int(WorkBeat&)>& command)
{
    const std::string path = absoluteText(given);
    const Volume volume = volumeHolding(makeSystemVolumes()->volumes(), path);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kShareAnswerTime).count();
    ApartResult probe = probeFolder(path, false, kShareAnswerTime);
    if (probe.answered && probe.err == 0 && changes) {
        probe = probeFolder(path, true, kShareAnswerTime);
        if (probe.answered && probe.err != 0) {
            std::cerr << "nimbrel: " << site::printable(given) << " cannot be changed: a new file "
                      << "cannot be made in it (" << std::strerror(probe.err) << "). Nothing was "
                      << "changed.\n";
            return 1;
        }
    }
    if (!probe.answered) {
        std::cerr << "nimbrel: " << volumeName(volume) << " is not answering: "
                  << site::printable(given) << " gave no answer within " << seconds
                  << " seconds. Nothing was changed.\n";
        return 1;
    }
    // A folder that is not there, or not a folder: the command says so in its own words.
    if (!volume.network) {
        NoBeat none;
        return command(none);
    }
    const WatchedEnd end = runWatched(command, kShareAnswerTime);
    if (!end.stalled)
        return end.status;
    std::cerr << "\nnimbrel: " << volumeName(volume) << " stopped answering ";
    if (end.changing)
        std::cerr << "after " << end.done << " of " << end.total
                  << " changes; run nimbrel --undo " << site::printable(site::shellWord(path))
                  << " once it answers again.\n";
    else
        std::cerr << "while the site was read. Nothing was changed.\n";
    return 1;
}

}  // namespace nimbrel
