/*
 * Builds the supervisor's CLI11 parser, runs it on argv and turns the result into either a Cli
 * value or an exit status. Each subcommand's options fill a local record first, and only the
 * record of the subcommand that was parsed is moved into cli.cmd afterwards. Before CLI11 sees the
 * arguments, an empty call or any argument that is not UTF-8 is refused, and each "--name="
 * argument is split into the name and an explicit empty value. Help ends the run with status 0 and
 * every usage error with status 2.
 */
#include "supervisor/cli.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <iostream>
#include <string_view>
#include <vector>

#include "common/file_io.h"

namespace kestrix::supervisor {

ParseOutcome parse_cli(int argc, char** argv) {
  Cli cli;
  CheckFs fs;
  CheckExec exec;
  CheckNet net;
  Eval eval;
  // Kept as text so the decimal-only validator sees what was typed; it becomes a number only after
  // parsing succeeded.
  std::string port = "443";
  std::string body_file;
  std::string help_target;

  CLI::App app("Ostrane-compatible stub supervisor for kestrix M1", "kestrix-supervisor");
  app.require_subcommand(1);
  app.add_option("--policy", cli.policy, "Boundary file (YAML)")
      ->type_name("POLICY")
      ->capture_default_str();
  app.add_option("--keys", cli.keys, "Install key directory")
      ->type_name("KEYS")
      ->capture_default_str();

  auto* init = app.add_subcommand(
      "init-keys", "Generate install-local signing keys (fail closed without them)");

  auto* check_fs = app.add_subcommand("check-fs");
  check_fs->add_option("PATH", fs.path, "Path the agent wants to read or write")->required();
  check_fs->add_flag("--write", fs.write, "The agent wants to create, change or remove the path")
      ->disable_flag_override();

  auto* check_exec = app.add_subcommand("check-exec");
  check_exec
      ->add_option("BINARY", exec.binary, "Program path, optionally followed by @sha256:DIGEST")
      ->required();

  auto* check_net = app.add_subcommand("check-net");
  check_net->add_option("HOST", net.host, "Host name as the request names it")->required();
  check_net->add_option("METHOD", net.method, "Request method")->required();
  // Decimal only: CLI11's own number reading would also take 0x1f90 or 017620.
  check_net->add_option("--port", port, "Port, 0 to 65535")
      ->type_name("PORT")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            unsigned value = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
            // from_chars takes no sign, space or prefix, so "+80" stops at once and "0x1f90" stops
            // after the 0, leaving end short of the text. A value past unsigned range sets ec. All
            // of these are refused, as is anything above 65535.
            if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
                value > 65535) {
              return "Value " + text + " is not a port number from 0 to 65535";
            }
            return "";
          },
          "PORT", "port"))
      ->capture_default_str();
  check_net->add_option("--path", net.path, "Request path")->type_name("PATH")->capture_default_str();
  check_net->add_flag("--git-write", net.git_write, "The request is a git write")
      ->disable_flag_override();
  check_net->add_option("--body", net.body, "Request body")->type_name("BODY");
  check_net->add_option("--body-file", body_file, "Read the request body from this file instead")
      ->type_name("BODY_FILE");

  auto* eval_cmd = app.add_subcommand(
      "eval", "Simulate generated-code jail: fs+exec+net in one shot from JSON");
  eval_cmd->add_option("--request-file", eval.request_file, "JSON request file")
      ->type_name("REQUEST_FILE")
      ->required();

  auto* help = app.add_subcommand(
      "help", "Print this message or the help of the given subcommand");
  help->add_option("SUBCOMMAND", help_target, "Subcommand to describe");

  // With no arguments at all, the full help goes to standard error and the run counts as a usage
  // error.
  if (argc <= 1) {
    std::cerr << app.help();
    return {std::nullopt, 2};
  }
  for (int i = 1; i < argc; ++i) {
    if (!is_valid_utf8(argv[i])) {
      std::cerr << "error: invalid UTF-8 was detected in one or more arguments\n";
      return {std::nullopt, 2};
    }
  }

  // "--body=" gives the option an empty value (CLI11 would take it for a
  // missing one, or take the next argument as the value).
  std::vector<std::string> args;
  // CLI11's vector form of parse takes the arguments last-first, so argv is copied backwards. For
  // "--body=", the empty value is pushed before the name, so parse meets "--body" and then "". The
  // size test leaves "--=" alone, and an argument with an earlier '=', such as "--a=b=", goes
  // through unchanged.
  for (int i = argc - 1; i >= 1; --i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--") && arg.size() > 3 && arg.ends_with('=') &&
        arg.find('=') == arg.size() - 1) {
      args.emplace_back();
      args.emplace_back(arg.substr(0, arg.size() - 1));
    } else {
      args.emplace_back(arg);
    }
  }

  try {
    app.parse(args);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {  // --help
      app.exit(e, std::cout, std::cerr);
      return {std::nullopt, 0};
    }
    // Every other parse error is reported on standard error with status 2, whatever exit code
    // CLI11 gives it.
    app.exit(e, std::cerr, std::cerr);
    return {std::nullopt, 2};
  }

  if (help->parsed()) {
    if (help_target.empty()) {
      std::cout << app.help();
      return {std::nullopt, 0};
    }
    try {
      std::cout << app.get_subcommand(help_target)->help();
      return {std::nullopt, 0};
    } catch (const CLI::OptionNotFound&) {
      std::cerr << "error: unknown subcommand: " << help_target << "\n";
      return {std::nullopt, 2};
    }
  }

  if (init->parsed()) {
    cli.cmd = InitKeys{};
  } else if (check_fs->parsed()) {
    cli.cmd = fs;
  } else if (check_exec->parsed()) {
    cli.cmd = exec;
  } else if (check_net->parsed()) {
    // The validator already accepted this text, or it is still the default "443", so stoul cannot
    // fail and the value fits 16 bits.
    net.port = static_cast<std::uint16_t>(std::stoul(port));
    // Set only when the option was given, so an explicit empty --body-file= still yields a present
    // but empty path rather than no file.
    if (check_net->count("--body-file") > 0) net.body_file = body_file;
    cli.cmd = net;
  } else {
    cli.cmd = eval;
  }
  return {std::move(cli), 0};
}

}  // namespace kestrix::supervisor
