// The PowerShell completion script: a native argument completer keyed by the command path.
#include <fmt/core.h>

#include "cli/src/completions.hpp"

namespace kiv::cli {
namespace {

// Options become ParameterName results and all other words ParameterValue. The candidate text is
// both the completion and the list text, and its help is the tooltip.
std::string block_of(const CompletionNode& node) {
  std::string body;
  for (const Candidate& candidate : candidates_of(node)) {
    body += fmt::format(
        "            [CompletionResult]::new({0}, {0}, [CompletionResultType]::{1}, {2})\n",
        quote_doubling(candidate.text), candidate.is_option ? "ParameterName" : "ParameterValue",
        quote_doubling(candidate.help));
  }
  return body;
}

}  // namespace

std::string powershell_completion() {
  std::string arms;
  for (const CompletionNode& node : completion_nodes()) {
    const std::string body = block_of(node);
    // The same body is emitted under every spelling key, since the script builds its key from the
    // words as typed, aliases included.
    for (const auto& spelling : node.spellings) {
      arms += fmt::format("        {} {{\n{}            break\n        }}\n",
                          quote_doubling(spelling_key(spelling, ";")), body);
    }
  }
  // The typed path stops at the first word that is not a bare word, starts with '-', or equals the
  // word being completed. A half-typed subcommand is therefore not part of the key. Results are
  // filtered by the prefix typed and sorted.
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
