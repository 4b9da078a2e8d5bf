// The bash completion script: walk the words to find the command, then offer what may follow.
#include <fmt/core.h>

#include "cli/src/completions.hpp"

namespace kiv::cli {
namespace {

// Example: the root is keyed "kiv" and {term,new} is keyed "kiv__term__new". The generated
// script's cmd variable holds keys of this form.
std::string key_of(const std::vector<std::string_view>& path) { return spelling_key(path, "__"); }

// Space-separated candidate texts, handed to compgen -W as the word list.
std::string words_of(const CompletionNode& node) {
  std::string words;
  for (const Candidate& candidate : candidates_of(node)) {
    if (!words.empty()) words += ' ';
    words += candidate.text;
  }
  return words;
}

// The `case "${prev}"` arms that complete an option's value.
std::string value_arms(const CompletionNode& node) {
  // Each arm matches the previous word against an option that takes a value. The current word then
  // completes as that value instead of as another option: file names for a path option, nothing
  // otherwise. An option with no short form matches only its "--name" pattern.
  std::string arms;
  for (const CompletionOption& option : node.options) {
    if (!option.takes_value) continue;
    std::string pattern = fmt::format("--{}", option.long_name);
    if (option.short_name != 0) pattern += fmt::format("|-{}", option.short_name);
    std::string action = "COMPREPLY=()";
    if (option.is_path) action = "COMPREPLY=($(compgen -f -- \"${cur}\"))";
    arms += fmt::format(
        "                {})\n                    {}\n                    return 0\n"
        "                    ;;\n",
        pattern, action);
  }
  return arms;
}

}  // namespace

std::string bash_completion() {
  const auto nodes = completion_nodes();
  std::string walk;
  for (const CompletionNode& node : nodes) {
    // Every spelling, aliases included, maps to the key of the plain-name spelling. One arm per
    // command then serves all of its names.
    const std::string target = key_of(node.spellings.front());
    for (const auto& spelling : node.spellings) {
      // The root's empty spelling has no word to match; the script starts cmd at "kiv".
      if (spelling.empty()) continue;
      // Each walk pattern is the parent's key, a comma, then the last word. Example: {term,new}
      // gives "kiv__term,new", which sets cmd to "kiv__term__new".
      std::vector<std::string_view> parent(spelling.begin(), spelling.end() - 1);
      walk +=
          fmt::format("            \"{},{}\")\n                cmd=\"{}\"\n                ;;\n",
                      key_of(parent), spelling.back(), target);
    }
  }
  std::string arms;
  // One arm per command, keyed by its plain-name key: it sets opts, completes option values first,
  // then offers opts filtered by the current word.
  for (const CompletionNode& node : nodes) {
    arms += fmt::format(
        "        {})\n"
        "            opts=\"{}\"\n"
        "            case \"${{prev}}\" in\n"
        "{}"
        "            esac\n"
        "            COMPREPLY=($(compgen -W \"${{opts}}\" -- \"${{cur}}\"))\n"
        "            return 0\n"
        "            ;;\n",
        key_of(node.spellings.front()), words_of(node), value_arms(node));
  }
  // The walk reads only the words before the cursor. A word matching no arm, such as an option or
  // its value, leaves cmd unchanged. -o nosort, which keeps candidate order, is passed only on
  // bash 4.4 and later.
  return fmt::format(
      "_kiv() {{\n"
      "    local i cur prev opts cmd\n"
      "    COMPREPLY=()\n"
      "    cur=\"${{COMP_WORDS[COMP_CWORD]}}\"\n"
      "    prev=\"${{COMP_WORDS[COMP_CWORD-1]}}\"\n"
      "    cmd=\"kiv\"\n"
      "    opts=\"\"\n"
      "\n"
      "    for i in \"${{COMP_WORDS[@]:1:COMP_CWORD-1}}\"; do\n"
      "        case \"${{cmd}},${{i}}\" in\n"
      "{}"
      "            *)\n"
      "                ;;\n"
      "        esac\n"
      "    done\n"
      "\n"
      "    case \"${{cmd}}\" in\n"
      "{}"
      "    esac\n"
      "}}\n"
      "\n"
      "if [[ \"${{BASH_VERSINFO[0]}}\" -eq 4 && \"${{BASH_VERSINFO[1]}}\" -ge 4 || "
      "\"${{BASH_VERSINFO[0]}}\" -gt 4 ]]; then\n"
      "    complete -F _kiv -o nosort -o bashdefault -o default kiv\n"
      "else\n"
      "    complete -F _kiv -o bashdefault -o default kiv\n"
      "fi\n",
      walk, arms);
}

}  // namespace kiv::cli
