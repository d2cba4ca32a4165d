// SPDX-License-Identifier: MIT
#include "launcher/launcher.h"
#include "platform/console.h"

namespace launcher {

using platform::StartProblem;

namespace {

struct ProblemText {
    StartProblem problem;
    const char *text;  // code page 437; "%s" shows the failure's subject
};

// Split literals keep a hex escape from swallowing the letters behind it.
constexpr ProblemText kProblemTexts[] = {
    {StartProblem::missing, "launcher: kernel.exe fehlt im aktuellen Verzeichnis.\n"},
    {StartProblem::unreadable, "launcher: kernel.exe ist nicht lesbar (Leserecht fehlt).\n"},
    {StartProblem::not_executable,
     "launcher: kernel.exe ist nicht ausf\x81hrbar (Ausf\x81hrungsrecht fehlt).\n"},
    {StartProblem::refused,
     "launcher: Das System verweigert den Start von kernel.exe (kein startbares Programm).\n"},
    {StartProblem::machine_missing,
     "launcher: kernel.exe ist ein DOS-Programm, doch die DOS-Maschine \"%s\" ist nicht zu "
     "finden.\n"},
    {StartProblem::machine_settings,
     "launcher: Die DOSBox-Einstellungen \"%s\" sind nicht lesbar.\n"},
    {StartProblem::machine_folder,
     "launcher: Der Arbeitsordner der DOS-Maschine kann nicht angelegt werden.\n"},
    {StartProblem::machine_refused,
     "launcher: Die DOS-Maschine \"%s\" l\x84\xE1t sich nicht starten.\n"},
    {StartProblem::machine_ended,
     "launcher: Die DOS-Maschine \"%s\" endete, bevor kernel.exe zu Ende lief.\n"},
};

constexpr char kUnknownProblem[] = "launcher: kernel.exe konnte nicht gestartet werden.\n";

}  // namespace

void report_start_failure(const platform::StartFailure &failure) {
    const char *text = kUnknownProblem;
    for (const ProblemText &entry : kProblemTexts) {
        if (entry.problem == failure.problem) text = entry.text;
    }
    platform::console_error(text, failure.subject.c_str());
}

}  // namespace launcher
