// Starts the kernel once per process, on the calling thread, in the start-up
// order of the application (the steps that exist so far). Used by every test
// and benchmark program; the kernel is never torn down.
#pragma once

namespace qortest {
void bootKernel();
}
