/*
 * Counts the cores this process may run on: the machine's thread count, capped on Linux by the
 * process's CPU affinity mask.
 */
#include "UsableCores.h"

#include <QThread>

#include <algorithm>

#if defined(__linux__)
#include <sched.h>
#endif

namespace UsableCores {

int count()
{
    const int machine = std::max(1, QThread::idealThreadCount());
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    // A failed call or an empty mask falls back to the machine count, and min caps the mask at
    // that count.
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return std::min(CPU_COUNT(&set), machine);
#endif
    return machine;
}

} // namespace UsableCores
