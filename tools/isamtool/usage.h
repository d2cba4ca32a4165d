// SPDX-License-Identifier: MIT
// Bad arguments said as plain sentences that name the bad word and point to --help, in
// place of the argument parser's own texts.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace isamtool {

// The commands, in the order --help lists them.
extern const std::vector<std::string> kCommands;

// Why the command line cannot be run before it is parsed at all: no command, or a first word
// that is no command ("unknown command \"shred\"..."); empty when it names a command or
// asks for --help or --version.
std::string command_problem(int argc, char **argv);

// The parser's error `e` of command `command` (empty for none) as one plain sentence.
std::string usage_problem(const CLI::ParseError &e, const std::string &command);

// A validator for an option that takes a number from `low` to `high` (`what`: "a number of
// seconds"): its message names the word given.
CLI::Validator number_in(double low, double high, const std::string &what);

}  // namespace isamtool
