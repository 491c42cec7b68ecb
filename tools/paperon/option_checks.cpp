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

}  // namespace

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
