// Test entry point: starts the kernel on the main thread before any test runs.
#include <gtest/gtest.h>

#include "kernel_boot.h"

namespace {
struct KernelEnvironment : ::testing::Environment {
    void SetUp() override { qortest::bootKernel(); }
};
}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new KernelEnvironment);
    return RUN_ALL_TESTS();
}
