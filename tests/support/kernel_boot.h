// Starts the kernel once per process, on the calling thread, in the runtime's
// start-up order (kernel_startup) without the application's own steps. Used by every test
// and benchmark program; the kernel is never torn down.
#pragma once

namespace qortest {
void bootKernel();
// A test program that starts the kernel its own way (the application's
// start-up order) sets this before main; bootKernel then runs it instead.
void setBootOverride(void (*boot)());
}
