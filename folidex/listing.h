// SPDX-License-Identifier: MIT
// Folidex: lists the kernel's page file "KOMDAT\ocspages" in page-key order or, with
// an argument, in last-access order.
#pragma once

#include <cstdio>
#include <span>

namespace folidex {

// Runs one listing with the command-line arguments that follow the program name and
// writes everything to `out`. Returns the exit status: 0 after the usage text, the library's
// status (never 0) when the page file cannot be opened, otherwise the status of closing it.
int list_pages(std::span<const char *const> args, std::FILE *out);

}  // namespace folidex
