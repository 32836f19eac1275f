#pragma once
// A small exFAT volume mounted through FUSE, for tests that need a case-insensitive file
// system: a fresh image is formatted with mkfs.exfat, attached to a loop device and
// mounted with mount.exfat-fuse. Needs root, /dev/fuse, a free loop device and the
// exfatprogs and exfat-fuse tools. No test framework in here: a test asks mounted() and
// skips with reason() when the machine cannot give it the volume.
#include <memory>
#include <string>

#include "tests/support/temp_dir.h"

namespace nimbrel::test {

class ExfatVolume {
public:
    // Formats, attaches and mounts; never throws for a machine that cannot do it.
    ExfatVolume();
    // Unmounts and detaches the loop device, then removes the image.
    ~ExfatVolume();
    ExfatVolume(const ExfatVolume&) = delete;
    ExfatVolume& operator=(const ExfatVolume&) = delete;

    // One volume for the whole test program, mounted on first use and released at exit.
    static ExfatVolume& shared();

    bool mounted() const { return mounted_; }
    // Why the volume could not be mounted (empty when it was).
    const std::string& reason() const { return reason_; }
    // The mount point: the volume's root folder.
    const std::string& root() const { return root_; }

private:
    void mount();

    std::unique_ptr<TempDir> work_;  // holds the image and the mount point
    std::string root_;
    std::string loopDevice_;
    std::string reason_;
    bool mounted_ = false;
};

}  // namespace nimbrel::test
