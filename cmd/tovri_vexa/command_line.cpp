#include "cmd/tovri_vexa/command_line.h"

#include <fmt/format.h>

#include <string_view>

#include "cmd/tovri_vexa/version.h"
#include "components/config_loader/scalar.h"
#include "components/config_loader/value.h"

namespace tovri_vexa {

namespace {

constexpr std::string_view kConfig = "config";
constexpr std::string_view kCheckConfig = "check-config";
constexpr std::string_view kReplay = "replay";
constexpr std::string_view kTo = "to";

constexpr std::string_view kOwnUsage =
    "  -check-config\n"
    "    \tcheck the configuration, the datasets files and the enumeration files as start-up "
    "does, then exit: 0 valid, 1 invalid\n"
    "  -replay string\n"
    "    \tpost every entry of this quarantine directory again to the running service, remove "
    "each one answered 200, then exit: 0 no entry left, 1 entries left\n"
    "  -to string\n"
    "    \twith -replay: the running service's URL (default "
    "\"http://127.0.0.1:<server.port of the configuration>\")\n";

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

bool Known(std::string_view name) {
  return name == kConfig || name == kCheckConfig || name == kReplay || name == kTo;
}

// Malformed gives the usage for a command line with the problem: the problem, then the usage
// text that -h shows, as the loader gives it.
config_loader::Usage Malformed(const std::string& program, const std::string& problem) {
  auto help = config_loader::ParseConfigFlag({program, "-h"}, kServiceName);
  return WithOwnOptions({.text = problem + "\n" + help.usage->text, .exit_status = 2});
}

// TakeValue gives the value of an option that needs one: after "=" or else the next argument,
// whatever it looks like (i then points at it); the problem when there is none or it is empty.
base::Result<std::string> TakeValue(const Option& option, const std::vector<std::string>& args,
                                    size_t& i) {
  std::optional<std::string_view> value = option.value;
  if (!value && i + 1 < args.size()) value = args[++i];
  if (!value) return base::Fail(base::Errorf("flag needs an argument: -{}", option.name));
  if (value->empty()) {
    return base::Fail(base::Errorf("invalid value \"\" for flag -{}: it is empty", option.name));
  }
  return std::string(*value);
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine out;
  if (args.empty()) return out;
  out.config_args.push_back(args[0]);
  size_t i = 1;
  for (; i < args.size(); ++i) {
    std::optional<Option> option = ReadOption(args[i]);
    if (!option || !Known(option->name)) break;
    if (option->name == kConfig) {
      out.config_args.push_back(args[i]);
      // "-config PATH": the path is the option's value, whatever it looks like.
      if (!option->value && i + 1 < args.size()) out.config_args.push_back(args[++i]);
      continue;
    }
    if (option->name == kReplay || option->name == kTo) {
      auto value = TakeValue(*option, args, i);
      if (!value) {
        out.usage = Malformed(args[0], value.error().Text());
        return out;
      }
      (option->name == kReplay ? out.replay : out.replay_to) = std::move(*value);
      continue;
    }
    if (!option->value) {
      out.check_config = true;
      continue;
    }
    auto on = config_loader::ToBool(config_loader::Value(std::string(*option->value)));
    if (option->value->empty() || !on) {
      out.usage =
          Malformed(args[0], fmt::format("invalid boolean value \"{}\" for -{}: parse error",
                                         *option->value, kCheckConfig));
      return out;
    }
    out.check_config = *on;
  }
  out.config_args.insert(out.config_args.end(), args.begin() + static_cast<ptrdiff_t>(i),
                         args.end());
  if (out.replay_to && !out.replay) {
    out.usage = Malformed(args[0], "-to is given without -replay");
  } else if (out.replay && out.check_config) {
    out.usage = Malformed(args[0], "-replay and -check-config cannot be given together");
  }
  return out;
}

config_loader::Usage WithOwnOptions(config_loader::Usage usage) {
  usage.text += kOwnUsage;
  return usage;
}

}  // namespace tovri_vexa
