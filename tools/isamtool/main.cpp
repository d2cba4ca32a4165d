// SPDX-License-Identifier: MIT
// isamtool: inspect, check, dump, load, compact and create record files.
#include <CLI/CLI.hpp>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <string>

#include "isam/isam.h"
#include "tools/isamtool/tool.h"
#include "tools/isamtool/usage.h"
#include "tools/isamtool/waiting.h"

namespace isamtool {

// Builds the command line and sends each run to one run_ function, whose result becomes the exit
// code. main calls run_guarded, which turns standard exceptions out of run into exit code 1, and
// with_output_checked then has the last word on that code. run binds the options to local
// structures and to the globals format_choice and wait_seconds, so their values count only once
// app.parse has returned. Wrong arguments are put into words by command_problem before the parse
// and usage_problem after it, and go out through fail.
int fail(int code, const std::string &message) {
    // Standard error is not buffered but standard output may be, so without this flush the message
    // could appear ahead of output printed before it.
    std::fflush(stdout);
    std::fprintf(stderr, "isamtool: %s\n", message.c_str());
    return code;
}

void note(const std::string &message) {
    std::fflush(stdout);
    std::fprintf(stderr, "isamtool: %s\n", message.c_str());
}

}  // namespace isamtool

namespace {

using namespace isamtool;

constexpr const char *kBaseHelp = "record file base name, without .dat or .idx";

// Dump and load both bind --format to this one string, which works because a run has a single
// command. For load the difference between empty and "json" matters: only an empty choice lets
// run_load recognise CSV by itself.
std::string format_choice;  // empty: not given

CLI::Option *add_format(CLI::App *sub) {
    return sub
        ->add_option("--format", format_choice,
                     "json (lines, the default) or csv; load recognises either")
        ->check(CLI::IsMember({"json", "csv"}));
}

double wait_seconds = 0;

// The parser keeps a reference to base and writes it during app.parse, so the string passed in
// must outlive the parse.
CLI::App *command(CLI::App &app, const char *name, const char *help, std::string &base) {
    CLI::App *sub = app.add_subcommand(name, help);
    sub->add_option("BASE", base, kBaseHelp)->required();
    sub->add_option("--wait", wait_seconds,
                    "wait up to SECONDS for a file that another program holds (default 0)")
        ->type_name("SECONDS")
        ->check(number_in(0, kMaxWaitSeconds, "a number of seconds"));
    return sub;
}

// --replace, and --force, its old spelling, kept out of the help so that scripts go on.
void add_replace(CLI::App *sub, bool &replace, const char *help) {
    sub->add_flag("--replace", replace, help);
    sub->add_flag("--force", replace, help)->group("");
}

// --layout FORMAT and --fields NAMES: the records' fields, as the Python package's Layout.
CLI::Option *add_layout(CLI::App *sub, std::string &layout, std::string &fields, const char *what) {
    CLI::Option *format = sub->add_option("--layout", layout,
                                          std::string("the records' fields as a struct format "
                                                      "(\"<h22s\"): ") +
                                              what)
                              ->type_name("FORMAT");
    sub->add_option("--fields", fields, "with --layout: the fields' names (\"number,name\")")
        ->type_name("NAMES")
        ->needs(format);
    return format;
}

// --no-sync, for the commands that write a record file.
void add_no_sync(CLI::App *sub, bool &no_sync) {
    sub->add_flag("--no-sync", no_sync,
                  "hand the written file to the system without forcing it onto the disk: "
                  "faster, but a power loss may lose it or leave it dirty");
}

// "rows.dat" and "ROWS.IDX" name the record file "rows" (or "ROWS") too.
std::string without_extension(std::string base) {
    // A name of four characters or fewer is left alone, so ".dat" by itself does not become an
    // empty base, while "a.dat" gives "a".
    if (base.size() > 4) {
        std::string ext = base.substr(base.size() - 4);
        // The cast keeps bytes above 127, as in UTF-8 names, from reaching tolower as negative
        // values, which is undefined.
        for (char &c : ext)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Only ext was lowercased, so the base keeps its case. One extension goes at most:
        // "rows.dat.idx" becomes "rows.dat".
        if (ext == ".dat" || ext == ".idx") base.resize(base.size() - 4);
    }
    return base;
}

int run(int argc, char **argv) {
    CLI::App app{
        "Inspects, checks, dumps, loads, compacts and creates record files.\n"
        "Exit codes: 0 success; 1 problems found or the operation failed; "
        "2 the record file cannot be read; 64 bad arguments; 75 another program holds the "
        "file (try again, or --wait)."};
    // Exactly one command must be given, which lets the dispatch at the end reach run_create
    // without a test.
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("isamtool ") + isam_version());
    std::string base;
    std::optional<int> key;
    bool salvage = false, drop_journal = false, compact_no_sync = false, json = false;
    CreateOptions create;
    LoadOptions loading;
    CsvOptions csv;
    ExportOptions exporting;

    CLI::App *info = command(app, "info", "header, keys, counts, sizes and free space", base);
    info->add_flag("--json", json, "one JSON object");
    CLI::App *check = command(app, "check",
                              "every invariant; exit 0 whole, 1 problems, "
                              "2 unreadable",
                              base);
    check->add_flag("--json", json, "one JSON object");
    CLI::App *dump = command(app, "dump", "definition and records as JSON lines, or CSV", base);
    CLI::Option *key_option = dump->add_option("--key", key, "dump in this key's order");
    CLI::Option *salvage_option =
        dump->add_flag("--salvage", salvage, "read the live frames of a damaged or dirty file");
    // run_dump takes both a key and the salvage flag; this guarantees that at most one of them is
    // set.
    salvage_option->excludes(key_option);
    // The CSV dumps have no salvage parameter, so the combination is refused here instead of being
    // dropped silently.
    add_format(dump)->excludes(salvage_option);
    CLI::Option *hex_option =
        dump->add_flag("--hex", csv.hex, "CSV: the data column in hexadecimal, not base64");
    add_layout(dump, csv.layout, csv.fields, "CSV of one column per field")
        ->excludes(salvage_option)
        ->excludes(hex_option);
    CLI::App *load = command(app, "load",
                             "create a record file from a dump on standard input, or from "
                             "an SQLite table",
                             loading.base);
    add_replace(load, loading.replace, "replace an existing record file");
    add_no_sync(load, loading.no_sync);
    CLI::Option *csv_input = add_format(load);
    CLI::Option *load_layout =
        add_layout(load, loading.layout, loading.fields,
                   "read CSV of one column per field, its header row naming them");
    load->add_option("--key", loading.keys,
                     "with --layout: a key of the new file, TYPE:OFFSET:LENGTH[:ATTR] as create "
                     "takes it (without --key the rows go into the existing file)")
        ->needs(load_layout);
    load->add_option("--maxrec", loading.maxrec,
                     "most records the new file may hold, in place of the dump's")
        ->check(number_in(0, UINT16_MAX, "a number"));
    // Held in an optional because 0 is a real choice here: no --reclen keeps the dump's length,
    // while --reclen 0 replaces it with any length.
    load->add_option("--reclen", loading.reclen,
                     "fixed record length, 0 for any length, in place of the dump's")
        ->check(number_in(0, UINT16_MAX, "a number"));
    CLI::Option *from_sqlite =
        load->add_option("--from-sqlite", loading.database,
                         "read the table that export (or python3 -m quelma dump --to-sqlite) "
                         "wrote into this database, not standard input");
    // The database supplies both the records and their definition, so options that describe
    // standard input do not apply. --key falls away too, as it needs --layout.
    from_sqlite->excludes(csv_input)->excludes(load_layout);
    load->add_option("--table", loading.table, "--from-sqlite: the table (default records)")
        ->needs(from_sqlite);
    CLI::App *to_sql = command(app, "export", "the records into an SQLite table", exporting.base);
    to_sql->add_option("--sqlite", exporting.database, "the database file")->required();
    to_sql->add_option("--table", exporting.table, "the table (default records)");
    to_sql->add_option("--key", exporting.key, "insert in this key's order");
    add_layout(to_sql, exporting.layout, exporting.fields,
               "a column per field, in place of the keys' and the record's");
    CLI::Option *replace = to_sql->add_flag("--replace", exporting.replace, "replace the table");
    to_sql->add_flag("--append", exporting.append, "add to the table")->excludes(replace);
    CLI::App *compact = command(app, "compact", "reorganize, dropping free frames", base);
    compact->add_flag("--drop-journal", drop_journal,
                      "move an update journal that compacting cannot use aside (BASE.jnl.bad)");
    add_no_sync(compact, compact_no_sync);
    CLI::App *make = command(app, "create", "create an empty record file", create.base);
    make->add_option("--reclen", create.reclen, "fixed record length; 0 for any length")
        ->check(number_in(0, UINT16_MAX, "a number"));
    make->add_option("--maxrec", create.maxrec, "most records the file may hold")
        ->required()
        ->check(number_in(0, UINT16_MAX, "a number"));
    // Each --key takes one value, so a BASE after it is not read as another key; more keys are
    // given by repeating the option.
    make->add_option("--key", create.keys,
                     "TYPE:OFFSET:LENGTH[:ATTR], TYPE one of signed, "
                     "unsigned, none, nocase, bytes, page")
        ->allow_extra_args(false);
    add_replace(make, create.replace, "replace an existing record file");
    add_no_sync(make, create.no_sync);

    std::string wrong = command_problem(argc, argv);
    if (!wrong.empty()) return fail(kExitUsage, wrong);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success &e) {
        // CLI::Success, thrown for --help and --version, derives from ParseError, so it must be
        // caught first or help would end as a usage error.
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        // After command_problem argv[1] is a command, --help, -h or --version. For the last three
        // the name is left empty and the message points to the general help.
        return fail(kExitUsage, usage_problem(e, argc > 1 && argv[1][0] != '-' ? argv[1] : ""));
    }
    set_wait(wait_seconds);
    base = without_extension(base);
    loading.base = without_extension(loading.base);
    create.base = without_extension(create.base);
    exporting.base = without_extension(exporting.base);
    bool as_csv = format_choice == "csv";
    if (*info) return run_info(base, json);
    if (*check) return run_check(base, json);
    // --layout asks for CSV by itself, so it is tested before as_csv, which is false when --format
    // was not given.
    if (*dump && !csv.layout.empty()) return run_dump_fields(base, key, csv);
    if (*dump) return as_csv ? run_dump_csv(base, key, csv) : run_dump(base, key, salvage);
    if (*load) {
        if (!loading.database.empty()) return run_load_sqlite(loading);
        if (!loading.layout.empty()) return run_load_fields(loading, std::cin);
        // Three cases: --format csv reads CSV, --format json passes json_only as true, and no
        // --format passes false, so that run_load may recognise a CSV dump by its first line.
        return as_csv ? run_load_csv(loading, std::cin) : run_load(loading, !format_choice.empty());
    }
    if (*to_sql) return run_export(exporting);
    if (*compact) return run_compact(base, drop_journal, compact_no_sync);
    return run_create(create);
}

// Whatever a command cannot handle (no memory, say) ends with a message, never an abort.
int run_guarded(int argc, char **argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        // bad_alloc comes first because it is a std::exception too, and its what() need not say
        // anything a user understands.
        return fail(kExitProblems, "out of memory");
    } catch (const std::exception &e) {
        return fail(kExitProblems, e.what());
    }
}

// Standard output is buffered: a full disk or a closed pipe shows only when it is flushed.
// Output that did not get out makes the run a failure, whatever the command returned.
int with_output_checked(int code) {
    std::cout.flush();
    // ferror catches a write that failed earlier in the run, even if the last flush has nothing
    // left to write and succeeds.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return code;
    std::string reason = errno ? std::strerror(errno) : "write error";
    std::fprintf(stderr, "isamtool: cannot write to standard output: %s\n", reason.c_str());
    // Only success is changed: a run that ended with 75 keeps it, so a script can still see that
    // it should try again.
    return code == kExitOk ? kExitProblems : code;
}

}  // namespace

int main(int argc, char **argv) {
    return with_output_checked(run_guarded(argc, argv));
}
