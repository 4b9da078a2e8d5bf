// The elvish completion script: candidates keyed by the command path.
#include <fmt/core.h>

#include "cli/src/completions.hpp"

namespace kiv::cli {
namespace {

std::string quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

std::string candidates_of(const CompletionNode& node) {
  std::string body;
  auto cand = [&](std::string_view text, std::string_view help) {
    body += fmt::format("            cand {} {}\n", text, quote(help));
  };
  for (const CompletionOption& option : node.options) {
    if (option.short_name != 0) cand(fmt::format("-{}", option.short_name), option.help);
    if (!option.long_name.empty()) cand(fmt::format("--{}", option.long_name), option.help);
  }
  for (const ArgDef* arg : node.positionals) {
    for (std::string_view choice : arg->choices) cand(choice, arg->help);
  }
  for (const CommandDef* sub : node.subcommands) {
    for (std::string_view name : names_of(*sub)) cand(name, sub->summary);
  }
  if (!node.subcommands.empty()) cand("help", "Print this message or the help of the given subcommand(s)");
  return body;
}

}  // namespace

std::string elvish_completion() {
  std::string entries;
  for (const CompletionNode& node : completion_nodes()) {
    const std::string body = candidates_of(node);
    for (const auto& spelling : node.spellings) {
      std::string key = "kiv";
      for (std::string_view word : spelling) key += ";" + std::string(word);
      entries += fmt::format("        &{}= {{\n{}        }}\n", quote(key), body);
    }
  }
  return fmt::format(
      "use builtin;\n"
      "use str;\n"
      "\n"
      "set edit:completion:arg-completer[kiv] = {{|@words|\n"
      "    fn spaces {{|n|\n"
      "        builtin:repeat $n ' ' | str:join ''\n"
      "    }}\n"
      "    fn cand {{|text desc|\n"
      "        edit:complex-candidate $text &display=$text' '(spaces (- 14 (wcswidth $text)))$desc\n"
      "    }}\n"
      "    var command = 'kiv'\n"
      "    for word $words[1..-1] {{\n"
      "        if (str:has-prefix $word '-') {{\n"
      "            break\n"
      "        }}\n"
      "        set command = $command';'$word\n"
      "    }}\n"
      "    var completions = [\n"
      "{}"
      "    ]\n"
      "    $completions[$command]\n"
      "}}\n",
      entries);
}

}  // namespace kiv::cli
