// SPDX-License-Identifier: MIT
// Asking the terminal which picture protocols it speaks: a kitty graphics query, then the
// primary device attributes request, which every terminal answers (its answer lists 4
// when the terminal shows sixels). An answer to the kitty query before the attributes
// means kitty graphics.
#pragma once

#include <string>

namespace platform {

struct GraphicsReport {
    bool answered = false;  // the device attributes came back
    bool sixel = false;
    bool kitty = false;
};

// What the terminal sends after the two queries, read until the attributes' end. Bytes
// that belong to no answer are keys the user typed meanwhile: they go to `typed`.
GraphicsReport parse_graphics_report(const std::string &answer, std::string *typed);

// Whether `answer` holds the device attributes' end yet.
bool graphics_report_complete(const std::string &answer);

// Sends the queries and reads the answers for a short while (keys read raw, as the
// keyboard reads them). Nothing is asked when input or output is no terminal, or when
// keys are already waiting; keys typed while the terminal answers are put back into its
// input, so that none is lost.
GraphicsReport terminal_ask_graphics();

}  // namespace platform
