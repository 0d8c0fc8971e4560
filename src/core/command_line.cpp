/*
 * Builds the shared command-line behaviour on top of a CLI::App: standard flags, a help formatter
 * that can leave a group out, and one path from raw arguments to an exit status. parse calls
 * parseArgs, which normalises the arguments before CLI11 sees them, then turns CLI11's exceptions
 * into printed text and a status. Set the app's name before addStandardFlags, because the version
 * text is built from it at that moment.
 */
#include "core/command_line.h"

#include <iostream>
#include <vector>

namespace vorn::cli {

std::string versionText(const std::string& program) {
  return program + " " VORN_VERSION_NAME " (" VORN_VERSION_CODE ")";
}

namespace {

class OmittingFormatter : public CLI::Formatter {
 public:
  explicit OmittingFormatter(std::string group) : group_(std::move(group)) {}
  std::string make_group(std::string group, bool isPositional, std::vector<const CLI::Option*> opts) const override {
    if (group == group_) return {};
    return CLI::Formatter::make_group(std::move(group), isPositional, std::move(opts));
  }

 private:
  std::string group_;
};

}  // namespace

void omitGroupFromHelp(CLI::App& app, const std::string& group) {
  // This replaces the app's whole formatter, so a second call omits only its own group, and
  // settings made on an earlier formatter are lost.
  app.formatter(std::make_shared<OmittingFormatter>(group));
}

void addStandardFlags(CLI::App& app) {
  app.set_help_flag("-h,--help", "print this help and exit");
  app.set_version_flag("--version", versionText(app.get_name()), "print the version and exit");
}

int refuse(const CLI::App& app, const std::string& message) {
  std::cerr << app.get_name() << ": " << message << "\n(see " << app.get_name() << " --help)\n";
  return kUsageExit;
}

void parseArgs(CLI::App& app, int argc, const char* const* argv) {
  std::vector<std::string> args;  // CLI11 takes them last first
  for (int i = argc - 1; i >= 1; --i) {
    const std::string a = argv[i];
    // Matches only when the sole '=' is the last character: "--name=" is split, while "--name=x="
    // passes unchanged. Because the list is reversed, the empty value is pushed before the name.
    if (a.size() > 3 && a.rfind("--", 0) == 0 && a.back() == '=' && a.find('=') == a.size() - 1) {
      args.emplace_back();
      args.push_back(a.substr(0, a.size() - 1));
    } else {
      args.push_back(a);
    }
  }
  if (argc > 0 && app.get_name().empty()) app.name(argv[0]);
  app.parse(args);
}

int parse(CLI::App& app, int argc, const char* const* argv) {
  try {
    parseArgs(app, argc, argv);
    return -1;
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::CallForVersion& e) {
    std::cout << e.what() << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    return refuse(app, e.what());
  }
}

}  // namespace vorn::cli
