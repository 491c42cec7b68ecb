#include "option_checks.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>
#include <vector>

namespace paperon::tools {
namespace {

// Options a command takes once per use, each use doing its own step.
bool mayRepeat(const std::string& command, const std::string& option) {
    return command == "open" && (option == "--move" || option == "--delete");
}

// Pairs of which a command takes one: the other chooses the opposite.
const std::vector<std::pair<std::string, std::string>>& contradictions(const std::string& command) {
    static const std::vector<std::pair<std::string, std::string>> kNone;
    static const std::vector<std::pair<std::string, std::string>> kKind = {{"--pdf", "--images"}};
    return command == "scan" || command == "open" ? kKind : kNone;
}

// "-o", "--mode"; not "-", "--" (the end of the options) or a negative number given as a value.
bool isOption(const std::string& arg) {
    if (arg.size() < 2 || arg[0] != '-' || arg == "--") return false;
    const char next = arg[1] == '-' && arg.size() > 2 ? arg[2] : arg[1];
    return !std::isdigit(static_cast<unsigned char>(next)) && next != '.';
}

// "--mode 0-3]" in a usage: the option is followed by a value, not by the end of its
// brackets, an alternative or another option.
bool usageGivesValue(const std::string& usage, const std::string& option) {
    for (size_t at = usage.find(option + ' '); at != std::string::npos;
         at = usage.find(option + ' ', at + 1)) {
        const bool whole = at == 0 || usage[at - 1] == '[' || usage[at - 1] == ' ';
        const size_t next = usage.find_first_not_of(" \n", at + option.size());
        if (whole && next != std::string::npos &&
            std::string("-[]|").find(usage[next]) == std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

int CheckOptionValueGiven(const std::string& command, const std::string& usage,
                          const Arguments& args) {
    if (args.empty() || !isOption(args.back())) return kExitOk;
    if (!usageGivesValue(usage, args.back())) return kExitOk;
    return usageError(command, args.back() + " needs a value");
}

int CheckOptionsOnce(const std::string& command, const Arguments& args) {
    std::set<std::string> seen;
    for (const std::string& arg : args) {
        if (arg == "--") break;
        if (!isOption(arg) || mayRepeat(command, arg)) continue;
        if (!seen.insert(arg).second) return usageError(command, arg + " given twice");
    }
    for (const auto& [one, other] : contradictions(command))
        if (seen.count(one) && seen.count(other))
            return usageError(command, "give " + one + " or " + other + ", not both");
    return kExitOk;
}

}  // namespace paperon::tools
