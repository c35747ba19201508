#pragma once

// The number of cores this process may run on: its CPU affinity (taskset, a container's
// cpuset), not the machine's core count that QThread::idealThreadCount() gives. Work split
// over more threads than that only takes turns, and the window's thread waits among them.
namespace UsableCores {

// At least 1. Asked each time (one system call): the affinity may change while the program
// runs.
int count();

} // namespace UsableCores
