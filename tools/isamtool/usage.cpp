// SPDX-License-Identifier: MIT
#include "tools/isamtool/usage.h"

#include <cstdlib>
#include <iomanip>
#include <sstream>

namespace isamtool {

// Turns wrong arguments into one-sentence messages that end with a pointer to the help. run calls
// command_problem on the raw arguments first, then usage_problem for the errors the parser throws.
// sentence picks names and values out of the parser's own English text, so it depends on that
// wording. This list has to name each subcommand that run adds: one left out would be refused
// before the parser sees it.
const std::vector<std::string> kCommands = {"info",   "check",   "dump",  "load",
                                            "export", "compact", "create"};

namespace {

std::string listed() {
    std::string out;
    for (const std::string &c : kCommands)
        out += (out.empty() ? "" : ", ") + c;
    return out;
}

std::string help_of(const std::string &command) {
    return command.empty() ? "isamtool --help" : "isamtool " + command + " --help";
}

// What follows `marker` in `text`, or empty.
std::string after(const std::string &text, const std::string &marker) {
    // Empty also stands for a marker that was not found, and sentence uses that to tell the
    // parser's wordings apart.
    size_t at = text.find(marker);
    return at == std::string::npos ? std::string() : text.substr(at + marker.size());
}

// The parser's text of each kind of error, as a plain sentence without the pointer to help.
std::string sentence(const CLI::ParseError &e, const std::string &command) {
    std::string text = e.what();
    if (dynamic_cast<const CLI::ExtrasError *>(&e)) {
        // The parser lists them last first.
        std::istringstream listed(after(text, "expected: "));
        std::string words;
        int count = 0;
        // Each word goes in front of those before it: "c b a" becomes "a b c".
        for (std::string word; listed >> word; ++count)
            words = word + (words.empty() ? "" : " ") + words;
        return std::string("unexpected argument") + (count > 1 ? "s " : " ") + words;
    }
    if (dynamic_cast<const CLI::RequiredError *>(&e)) {
        // "BASE is required" for load becomes "load needs BASE".
        std::string what = text.substr(0, text.find(" is required"));
        if (what == "A subcommand") return "no command given; the commands are " + listed();
        return (command.empty() ? std::string("isamtool") : command) + " needs " + what;
    }
    if (dynamic_cast<const CLI::ExcludesError *>(&e)) {
        std::string first = text.substr(0, text.find(" excludes "));
        return first + " and " + after(text, " excludes ") + " cannot be given together";
    }
    if (dynamic_cast<const CLI::RequiresError *>(&e)) {
        return text.substr(0, text.find(" requires ")) + " needs " + after(text, " requires ");
    }
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&e)) {
        // "Expected exactly 1 arguments to --key, got 0", or "--key: 1 required INT missing".
        std::string name = after(text, "arguments to ");
        // Cuts either wording down to the option: "--key, got 0" at the comma, "--key: 1 required"
        // at the colon.
        name = name.empty() ? text.substr(0, text.find(':')) : name.substr(0, name.find(','));
        return name + " needs a value";
    }
    if (dynamic_cast<const CLI::ConversionError *>(&e)) {
        std::string rest = after(text, "Could not convert: ");
        std::string name = rest.substr(0, rest.find(" = "));
        // "--key = abc" gives: --key takes a number, not "abc". Text without the marker falls
        // through to the end and is shown as it came.
        if (!rest.empty()) return name + " takes a number, not \"" + after(rest, " = ") + "\"";
    }
    if (dynamic_cast<const CLI::ValidationError *>(&e)) {
        // "--format: xml not in {json,csv}"; a validator of number_in says it all.
        std::string name = text.substr(0, text.find(": ")), rest = after(text, ": ");
        size_t in = rest.find(" not in {");
        if (in != std::string::npos) {
            std::string choices = after(rest, "{");
            choices = choices.substr(0, choices.find('}'));
            for (char &c : choices)
                if (c == ',') c = ' ';
            return name + " takes one of " + choices + ", not \"" + rest.substr(0, in) + "\"";
        }
        // A number_in message already starts with "takes", so only the colon has to go: "--wait
        // takes a number of seconds from 0 to" and so on.
        return rest.empty() ? text : name + " " + rest;
    }
    return text;
}

}  // namespace

std::string command_problem(int argc, char **argv) {
    if (argc < 2) return "no command given; the commands are " + listed() + " (isamtool --help)";
    std::string first = argv[1];
    if (first == "--help" || first == "-h" || first == "--version") return std::string();
    if (!first.empty() && first[0] == '-') {
        return "unknown option \"" + first + "\" before the command; the commands are " + listed() +
               " (isamtool --help)";
    }
    for (const std::string &c : kCommands)
        if (c == first) return std::string();
    return "unknown command \"" + first + "\"; the commands are " + listed() + " (isamtool --help)";
}

std::string usage_problem(const CLI::ParseError &e, const std::string &command) {
    return sentence(e, command) + " (" + help_of(command) + ")";
}

CLI::Validator number_in(double low, double high, const std::string &what) {
    // Captured by value because the parser keeps the validator after number_in has returned. An
    // empty result means accepted.
    auto check = [low, high, what](std::string &text) -> std::string {
        char *end = nullptr;
        double v = std::strtod(text.c_str(), &end);
        // *end catches trailing characters, as in "5x". The range test is written as a negation so
        // that "nan", which strtod accepts and which fails both comparisons, is refused as well.
        if (text.empty() || *end != '\0' || !(v >= low && v <= high)) {
            std::ostringstream out;
            // The default of six digits would print a limit such as 1234567 as 1.23457e+06.
            out << std::setprecision(10) << "takes " << what << " from " << low << " to " << high
                << ", not \"" << text << "\"";
            return out.str();
        }
        return std::string();
    };
    return CLI::Validator(check, "", "");
}

}  // namespace isamtool
