// SPDX-License-Identifier: MIT
// Starting the DOS machine as a child process and waiting for it, with the ending signals
// passed on to it.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

#include "platform/host/output_tail.h"

namespace platform {

// While it lives, SIGINT, SIGTERM, SIGHUP and SIGCHLD wait until run_machine takes them:
// a signal that comes while the machine is being prepared is not lost, and cannot end this
// program before what it made is removed. The signal mask comes back at its end.
class EndingSignalsHeld {
   public:
    EndingSignalsHeld();
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld &) = delete;
    EndingSignalsHeld &operator=(const EndingSignalsHeld &) = delete;

    const sigset_t &previous_mask() const { return previous_; }

   private:
    sigset_t previous_;
};

// What the machine wrote: the end of its standard output and of its standard error, kept
// apart, for a program that buffers its output writes it out of order with its errors.
struct MachineOutput {
    OutputTail output;
    OutputTail errors;
};

// Starts the program file argv[0] with `argv` and this program's environment, in `folder`,
// with its standard input on /dev/null, its standard output and error read into *written
// (so that the terminal shows nothing of it, and its last lines can be quoted), in a process
// group of its own (so that the terminal's Ctrl-C reaches it once, through this program),
// and waits for it to end. Each SIGINT, SIGTERM and SIGHUP that this program receives
// meanwhile goes on to the machine's group, and the first is kept in *forwarded; a machine still
// running 5 seconds after one is killed. Call it while EndingSignalsHeld lives. False when no
// process could be made for the machine or its program file could not be started (and then the
// process has ended); whether the machine did its work, its own files tell.
bool run_machine(const std::vector<std::string> &argv, const std::string &folder,
                 const EndingSignalsHeld &held, int *forwarded, MachineOutput *written);

}  // namespace platform
