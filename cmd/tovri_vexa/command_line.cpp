#include "cmd/tovri_vexa/command_line.h"

#include <fmt/format.h>

#include <string_view>

#include "cmd/tovri_vexa/version.h"
#include "components/config_loader/scalar.h"
#include "components/config_loader/value.h"

namespace tovri_vexa {

namespace {

constexpr std::string_view kCheckConfig = "check-config";

constexpr std::string_view kCheckConfigUsage =
    "  -check-config\n"
    "    \tcheck the configuration, the datasets files and the enumeration files as start-up "
    "does, then exit: 0 valid, 1 invalid\n";

// Option is one argument read as an option: its name and, after "=", its value.
struct Option {
  std::string_view name;
  std::optional<std::string_view> value;
};

std::optional<Option> ReadOption(std::string_view arg) {
  if (arg.size() < 2 || arg[0] != '-') return std::nullopt;
  const size_t dashes = arg[1] == '-' ? 2 : 1;
  if (dashes == 2 && arg.size() == 2) return std::nullopt;  // "--" ends the options
  Option option{.name = arg.substr(dashes), .value = std::nullopt};
  if (size_t eq = option.name.find('='); eq != std::string_view::npos) {
    option.value = option.name.substr(eq + 1);
    option.name = option.name.substr(0, eq);
  }
  return option;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine out;
  if (args.empty()) return out;
  out.config_args.push_back(args[0]);
  size_t i = 1;
  for (; i < args.size(); ++i) {
    std::optional<Option> option = ReadOption(args[i]);
    if (!option || (option->name != kCheckConfig && option->name != "config")) break;
    if (option->name == "config") {
      out.config_args.push_back(args[i]);
      // "-config PATH": the path is the option's value, whatever it looks like.
      if (!option->value && i + 1 < args.size()) out.config_args.push_back(args[++i]);
      continue;
    }
    if (!option->value) {
      out.check_config = true;
      continue;
    }
    auto on = config_loader::ToBool(config_loader::Value(std::string(*option->value)));
    if (option->value->empty() || !on) {
      std::string text = fmt::format("invalid boolean value \"{}\" for -{}: parse error\n",
                                     *option->value, kCheckConfig);
      // The loader's own usage text, as -h shows it.
      auto help = config_loader::ParseConfigFlag({args[0], "-h"}, kServiceName);
      out.usage = WithOwnOptions({.text = text + help.usage->text, .exit_status = 2});
      return out;
    }
    out.check_config = *on;
  }
  out.config_args.insert(out.config_args.end(), args.begin() + static_cast<ptrdiff_t>(i),
                         args.end());
  return out;
}

config_loader::Usage WithOwnOptions(config_loader::Usage usage) {
  usage.text += kCheckConfigUsage;
  return usage;
}

}  // namespace tovri_vexa
