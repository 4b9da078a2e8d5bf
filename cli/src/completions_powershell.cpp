// The PowerShell completion script: a native argument completer keyed by the command path.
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

std::string result(std::string_view text, std::string_view kind, std::string_view help) {
  return fmt::format("            [CompletionResult]::new({0}, {0}, [CompletionResultType]::{1}, {2})\n",
                     quote(text), kind, quote(help.empty() ? text : help));
}

std::string block_of(const CompletionNode& node) {
  std::string body;
  for (const CompletionOption& option : node.options) {
    if (option.short_name != 0) body += result(fmt::format("-{}", option.short_name), "ParameterName", option.help);
    if (!option.long_name.empty()) body += result(fmt::format("--{}", option.long_name), "ParameterName", option.help);
  }
  for (const ArgDef* arg : node.positionals) {
    for (std::string_view choice : arg->choices) body += result(choice, "ParameterValue", arg->help);
  }
  for (const CommandDef* sub : node.subcommands) {
    for (std::string_view name : names_of(*sub)) body += result(name, "ParameterValue", sub->summary);
  }
  if (!node.subcommands.empty()) {
    body += result("help", "ParameterValue", "Print this message or the help of the given subcommand(s)");
  }
  return body;
}

}  // namespace

std::string powershell_completion() {
  std::string arms;
  for (const CompletionNode& node : completion_nodes()) {
    const std::string body = block_of(node);
    for (const auto& spelling : node.spellings) {
      std::string key = "kiv";
      for (std::string_view word : spelling) key += ";" + std::string(word);
      arms += fmt::format("        {} {{\n{}            break\n        }}\n", quote(key), body);
    }
  }
  return fmt::format(
      "using namespace System.Management.Automation\n"
      "using namespace System.Management.Automation.Language\n"
      "\n"
      "Register-ArgumentCompleter -Native -CommandName 'kiv' -ScriptBlock {{\n"
      "    param($wordToComplete, $commandAst, $cursorPosition)\n"
      "\n"
      "    $commandElements = $commandAst.CommandElements\n"
      "    $command = @(\n"
      "        'kiv'\n"
      "        for ($i = 1; $i -lt $commandElements.Count; $i++) {{\n"
      "            $element = $commandElements[$i]\n"
      "            if ($element -isnot [StringConstantExpressionAst] -or\n"
      "                $element.StringConstantType -ne [StringConstantType]::BareWord -or\n"
      "                $element.Value.StartsWith('-') -or\n"
      "                $element.Value -eq $wordToComplete) {{\n"
      "                break\n"
      "            }}\n"
      "            $element.Value\n"
      "        }}) -join ';'\n"
      "\n"
      "    $completions = @(switch ($command) {{\n"
      "{}"
      "    }})\n"
      "\n"
      "    $completions.Where{{ $_.CompletionText -like \"$wordToComplete*\" }} |\n"
      "        Sort-Object -Property ListItemText\n"
      "}}\n",
      arms);
}

}  // namespace kiv::cli
