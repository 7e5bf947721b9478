#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ocat::cli {

// An option a command understands: "--level", "-o"; an alias spells the
// same option another way ("--output" for "-o").
struct KnownOption {
    std::string_view name;
    bool takesValue = false;
    std::string_view alias = {};
};

// The arguments of one command, sorted into options and operands.
class ParsedArguments {
public:
    bool helpRequested = false;
    std::vector<std::string> operands;

    // A flag given, or an option given with a value.
    bool has(std::string_view option) const;
    // The option's value, or null when it was not given.
    const std::string* value(std::string_view option) const;

private:
    friend std::optional<std::string> parseArguments(const std::vector<std::string>&,
                                                     std::span<const KnownOption>, ParsedArguments&);
    std::vector<std::pair<std::string_view, std::string>> m_given; // option name, value
};

// The shared rules of every command: "--" ends the options; "-h" and
// "--help" ask for help wherever an option may stand (not after "--", not as
// another option's value); an option's value is the next argument, whatever
// it looks like, or follows "=" for long options; a single-value option may
// be given once; "-" alone and anything not starting with "-" is an operand.
// Returns the usage error, if any (help requested wins over it).
std::optional<std::string> parseArguments(const std::vector<std::string>& args,
                                          std::span<const KnownOption> knownOptions, ParsedArguments& out);

} // namespace ocat::cli
