// Volumes that refuse some calls, simulated with a seccomp filter on one thread.
#include "tests/support/refused_calls.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace nimbrel::test {

const char* callsName(Calls calls)
{
    switch (calls) {
    case Calls::All: return "AllCalls";
    case Calls::NoFlag: return "NoReplaceFlagRefused";
    case Calls::NoFlagNoLinks: return "FlagAndLinksRefused";
    case Calls::NoFlagNoLinksNoMkdir: return "OnlyPlainRename";
    }
    return "";
}

void PrintTo(Calls calls, std::ostream* os)
{
    *os << callsName(calls);
}

// Installs the filter on the calling thread only. Returns why it could not, or "".
std::string refuseCalls(Calls calls)
{
    constexpr unsigned kArgFlags = offsetof(seccomp_data, args) + 4 * sizeof(__u64)
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
                                   + sizeof(__u32)
#endif
        ;
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        // renameat2 with flags: EINVAL. Without flags it is a plain rename on some
        // architectures, so that passes.
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArgFlags),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    auto refuse = [&program](long nr) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(nr), 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    };
    if (calls == Calls::NoFlagNoLinks || calls == Calls::NoFlagNoLinksNoMkdir) {
        refuse(SYS_linkat);
#ifdef SYS_link
        refuse(SYS_link);
#endif
    }
    if (calls == Calls::NoFlagNoLinksNoMkdir) {
        refuse(SYS_mkdirat);
#ifdef SYS_mkdir
        refuse(SYS_mkdir);
#endif
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));

    const sock_fprog fprog{static_cast<unsigned short>(program.size()), program.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
        || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) != 0)
        return std::string("cannot install a seccomp filter: ") + std::strerror(errno);
    return {};
}

std::string runRefused(Calls calls, const std::function<void()>& work)
{
    if (calls == Calls::All) {
        work();
        return {};
    }
    std::string refused;
    std::thread worker([&] {
        refused = refuseCalls(calls);
        if (refused.empty())
            work();
    });
    worker.join();
    return refused;
}

}  // namespace nimbrel::test
