// The elvish completion script: candidates keyed by the command path.
#include <fmt/core.h>

#include "cli/src/completions.hpp"

namespace kiv::cli {

std::string elvish_completion() {
  std::string entries;
  // Each command's body is built once and repeated under every spelling. The script looks up the
  // path exactly as typed, aliases included, for example 'kiv;t;new'.
  for (const CompletionNode& node : completion_nodes()) {
    std::string body;
    for (const Candidate& candidate : candidates_of(node)) {
      body +=
          fmt::format("            cand {} {}\n", candidate.text, quote_doubling(candidate.help));
    }
    for (const auto& spelling : node.spellings) {
      entries += fmt::format("        &{}= {{\n{}        }}\n",
                             quote_doubling(spelling_key(spelling, ";")), body);
    }
  }
  // The script's path stops at the first word starting with '-', so words after an option never
  // enter the lookup key. cand pads each text to 14 columns before its help.
  return fmt::format(
      "use builtin;\n"
      "use str;\n"
      "\n"
      "set edit:completion:arg-completer[kiv] = {{|@words|\n"
      "    fn spaces {{|n|\n"
      "        builtin:repeat $n ' ' | str:join ''\n"
      "    }}\n"
      "    fn cand {{|text desc|\n"
      "        edit:complex-candidate $text &display=$text' '(spaces (- 14 (wcswidth "
      "$text)))$desc\n"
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
