/*
 * Keeps one fixed table of every command definition and derives the command tree from their paths:
 * a command's parent is the entry whose path is its own minus the last word. The subcommand list,
 * lookup by name or alias, ancestor chain, inherited global arguments and the version-flag switch
 * are all computed by scanning this table on each call, so a definition missing from it is unknown
 * to all of them. Table order sets the order in which subcommands are listed and matched.
 */
#include "cli/src/commands.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace kiv::cli {

extern const CommandDef kRoot, kLogin, kWhoami, kDashboard, kLogout, kOnboard, kDaemon,
    kDaemonStart, kDaemonStop, kDaemonStatus, kDaemonRun, kTerm, kTermList, kTermNew, kTermAttach,
    kTermKill, kNode, kNodePair, kNodeStatus, kNodeUnpair, kScan, kUpdate, kVersion, kCompletions;

namespace {

// The element count must match the entries listed, so adding a command means listing it here and
// raising the count.
const std::array<const CommandDef*, 24> kTable = {
    &kRoot,       &kLogin,       &kWhoami,     &kDashboard,    &kLogout,    &kOnboard,
    &kDaemon,     &kDaemonStart, &kDaemonStop, &kDaemonStatus, &kDaemonRun, &kTerm,
    &kTermList,   &kTermNew,     &kTermAttach, &kTermKill,     &kNode,      &kNodePair,
    &kNodeStatus, &kNodeUnpair,  &kScan,       &kUpdate,       &kVersion,   &kCompletions,
};

// Only direct children match: {"term", "new"} is a child of {"term"} but not of the root, whose
// path is empty.
bool is_parent(const CommandDef& parent, const CommandDef& child) {
  return child.path.size() == parent.path.size() + 1 &&
         std::equal(parent.path.begin(), parent.path.end(), child.path.begin());
}

}  // namespace

std::span<const CommandDef* const> command_table() { return kTable; }

const CommandDef& root_command() { return kRoot; }

// Children come out in table order, which is the order help and completion see.
std::vector<const CommandDef*> subcommands_of(const CommandDef& parent) {
  std::vector<const CommandDef*> out;
  for (const CommandDef* command : kTable) {
    if (is_parent(parent, *command)) out.push_back(command);
  }
  return out;
}

// Each candidate is tried by name, then by its aliases, in table order; the first match wins, and
// no match gives null.
const CommandDef* find_subcommand(const CommandDef& parent, std::string_view word) {
  for (const CommandDef* command : subcommands_of(parent)) {
    if (command->name() == word) return command;
    if (std::ranges::find(command->aliases, word) != command->aliases.end()) return command;
  }
  return nullptr;
}

// The chain is every table entry whose path is a prefix of the command's path, the command itself
// included: for {"term", "attach"} it is the root, {"term"} and {"term", "attach"}.
std::vector<const CommandDef*> chain_of(const CommandDef& command) {
  std::vector<const CommandDef*> chain;
  for (const CommandDef* candidate : kTable) {
    if (candidate->path.size() <= command.path.size() &&
        std::equal(candidate->path.begin(), candidate->path.end(), command.path.begin())) {
      chain.push_back(candidate);
    }
  }
  // Sorting by path length puts the root first and the command last.
  std::ranges::sort(chain, {}, [](const CommandDef* c) { return c->path.size(); });
  return chain;
}

// The command's own arguments come first, then only the global arguments of its ancestors, from
// the root down; an ancestor's non-global arguments are not inherited.
std::vector<const ArgDef*> args_in_scope(const CommandDef& command) {
  std::vector<const ArgDef*> args;
  for (const ArgDef& arg : command.args) args.push_back(&arg);
  for (const CommandDef* ancestor : chain_of(command)) {
    if (ancestor == &command) continue;
    for (const ArgDef& arg : ancestor->args) {
      if (arg.global) args.push_back(&arg);
    }
  }
  return args;
}

// A single false in the chain turns the flag off for that command and everything below it; kUpdate
// does this because its --version names a release.
bool version_flag_enabled(const CommandDef& command) {
  return std::ranges::all_of(chain_of(command),
                             [](const CommandDef* c) { return c->version_flag; });
}

// {"term", "new"} gives "kiv term new", and the root gives just "kiv".
std::string full_name(const CommandDef& command) {
  std::string name = "kiv";
  for (std::string_view word : command.path) {
    name += ' ';
    name += word;
  }
  return name;
}

// Only the names of top-level commands are returned, without their aliases.
std::vector<std::string_view> builtin_names() {
  std::vector<std::string_view> names;
  for (const CommandDef* command : subcommands_of(kRoot)) names.push_back(command->name());
  return names;
}

}  // namespace kiv::cli
