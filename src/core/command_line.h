#pragma once
// The command line of every binary of this project, on CLI11: the same --help and --version,
// and one form for a refused command line ("PROGRAM: what is wrong", exit status 2).
#include <CLI/CLI.hpp>

#include <memory>
#include <string>

namespace vorn::cli {

// This build's version as every binary prints it: "PROGRAM 1.4.1 (141)".
std::string versionText(const std::string& program);

// Exit status of a refused command line.
inline constexpr int kUsageExit = 2;

// Gives `app` the -h/--help flag and --version (printing versionText(app.get_name())).
void addStandardFlags(CLI::App& app);

// Leaves the options of `group` out of the generated help (for options that a text of the
// program's own, e.g. its footer, describes better); errors still name them.
void omitGroupFromHelp(CLI::App& app, const std::string& group);

// Parses `argc`/`argv` into `app`, with "--name=" read as "--name" and an empty value, as
// GNU programs read it (CLI11 would take the next argument as the value instead).
void parseArgs(CLI::App& app, int argc, const char* const* argv);

// Parses the command line into `app`. Returns -1 when the program goes on; otherwise the
// exit status: 0 after --help or --version (printed on standard output), kUsageExit after
// a refusal (printed on standard error as "PROGRAM: message" and a pointer to --help).
int parse(CLI::App& app, int argc, const char* const* argv);

// The same for an error raised while the program reads what the parse left it.
int refuse(const CLI::App& app, const std::string& message);

}  // namespace vorn::cli
