// SPDX-License-Identifier: MIT
#include "launcher/launcher.h"
#include "platform/console.h"

namespace launcher {

using platform::StartProblem;

namespace {

// Turns a failed start of the kernel into German lines on standard error. The problem code selects
// a text from a table, the failure's subject fills the text's placeholder, and the lines kept from
// the DOS machine follow as quotes. Every line goes through console_error, which takes UTF-8, so
// the umlauts here are written directly and not as the code page 437 escapes that console_print
// needs.
struct ProblemText {
    StartProblem problem;
    const char *text;  // "%s" shows the failure's subject
};

constexpr ProblemText kProblemTexts[] = {
    {StartProblem::missing, "kernel.exe fehlt im aktuellen Verzeichnis."},
    {StartProblem::directory, "kernel.exe ist ein Verzeichnis, kein Programm."},
    {StartProblem::special_file,
     "kernel.exe ist keine gewöhnliche Datei (sondern eine Pipe, ein Socket oder ein Gerät)."},
    {StartProblem::empty, "kernel.exe ist leer (0 Bytes) und damit kein Programm."},
    {StartProblem::unreadable, "kernel.exe ist nicht lesbar (Leserecht fehlt)."},
    {StartProblem::not_executable, "kernel.exe ist nicht ausführbar (Ausführungsrecht fehlt)."},
    {StartProblem::refused,
     "Das System verweigert den Start von kernel.exe (kein startbares Programm)."},
    {StartProblem::machine_missing,
     "kernel.exe ist ein DOS-Programm, doch die DOS-Maschine \"%s\" ist nicht zu finden."},
    {StartProblem::machine_settings, "Die DOSBox-Einstellungen \"%s\" sind nicht lesbar."},
    {StartProblem::machine_folder,
     "Der Arbeitsordner der DOS-Maschine kann nicht angelegt werden."},
    {StartProblem::machine_refused, "Die DOS-Maschine \"%s\" lässt sich nicht starten."},
    {StartProblem::machine_ended, "Die DOS-Maschine \"%s\" endete, bevor kernel.exe zu Ende lief."},
};

constexpr char kUnknownProblem[] = "kernel.exe konnte nicht gestartet werden.";
constexpr char kMachineErrors[] = "Die Fehlerausgabe der DOS-Maschine endete mit:";
constexpr char kMachineOutput[] = "Die Ausgabe der DOS-Maschine endete mit:";
constexpr char kQuotedLine[] = "  %s";  // indented, so that it reads as the machine's

// An empty list prints nothing, not even its heading. Each line is passed as the argument and not
// as the format, so a "%s" in the machine's own output appears literally.
void quote(const char *heading, const std::vector<std::string> &lines) {
    if (lines.empty()) return;
    platform::console_error(heading);
    for (const std::string &line : lines)
        platform::console_error(kQuotedLine, line.c_str());
}

}  // namespace

void report_start_failure(const platform::StartFailure &failure) {
    // Stays in force when no table entry matches, so a problem without a text of its own still
    // gets a message.
    const char *text = kUnknownProblem;
    for (const ProblemText &entry : kProblemTexts) {
        if (entry.problem == failure.problem) text = entry.text;
    }
    // The subject is passed for every problem; a text without "%s" leaves it out.
    platform::console_error(text, failure.subject.c_str());
    // The errors first: they tell why, and a program that buffers its output writes that
    // out only at its end, after them.
    quote(kMachineErrors, failure.machine_errors);
    quote(kMachineOutput, failure.machine_output);
}

}  // namespace launcher
