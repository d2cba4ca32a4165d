// SPDX-License-Identifier: MIT
// The launcher: checks that enough conventional memory is free for the kernel, shows the
// logo screen, puts the display back as it found it and hands over to the kernel.
#pragma once

#include <cstdint>

#include "platform/memory.h"
#include "platform/program.h"

namespace launcher {

// The least memory that must be available before the kernel is started.
inline constexpr uint32_t kRequiredMemory = 470000;
// Added to the measured free memory before the comparison.
inline constexpr uint32_t kMemoryAllowance = 96896;

// The launcher's exit code when the kernel cannot be started.
inline constexpr int kExitKernelNotStarted = 255;

// Address of DOS's first memory control block.
platform::FarPointer first_memory_block();

// Bytes free in the last memory control block, or 0 when that block holds an environment
// or belongs to a program.
uint32_t top_free_memory();

// True when enough memory is free; otherwise prints the German explanation.
bool memory_check();

// Says on standard error, in one German line, why the kernel was not started, and quotes
// the DOS machine's last lines below it when there are any.
void report_start_failure(const platform::StartFailure &failure);

// The whole start. Returns the exit code: 0 when memory is short, the kernel's own when it
// ran in a DOS machine, kExitKernelNotStarted when it could not be started (and the reason
// was reported). When a kernel of the host starts, it does not return.
int run_launcher();

}  // namespace launcher
