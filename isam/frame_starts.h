// SPDX-License-Identifier: MIT
// The check that every index entry names the start of a live frame.
#pragma once

#include "isam/isam.h"

namespace isam {

// True when every entry of every key names the start of a live frame, each once per key,
// and the frames tile the data from the header to eod. It reads every frame's head, so it
// runs once per handle, before its first change: reads need no more than the bounds that
// opening checks, while a write through an entry into a record would tear the next frame.
bool entries_name_live_frames(IsamFile *f);

}  // namespace isam
