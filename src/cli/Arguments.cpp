/*
 * Sorts one command's arguments into operands and known options in a single pass. Each given
 * option is kept as a pair of its canonical name and its value, in the order given, and has and
 * value search those pairs. Parsing goes on after a usage error so that a later -h is still seen,
 * but only the first error message is kept. A help request overrides any error.
 */
#include "Arguments.h"

#include <algorithm>

namespace ocat::cli {

bool ParsedArguments::has(std::string_view option) const { return value(option) != nullptr; }

// Linear search that returns the first match. Pairs store the option's name and never its alias,
// so a caller must ask by name: value("--output") is null even when "--output x" was given for
// "-o".
const std::string* ParsedArguments::value(std::string_view option) const
{
    for (const auto& [name, value] : m_given)
        if (name == option)
            return &value;
    return nullptr;
}

std::optional<std::string> parseArguments(const std::vector<std::string>& args,
                                          std::span<const KnownOption> knownOptions, ParsedArguments& out)
{
    // Clears out first, so a reused object keeps nothing from an earlier parse.
    out = {};
    std::optional<std::string> error;
    // Only the first message survives; later errors are dropped while the loop keeps going.
    auto fail = [&error](std::string text) {
        if (!error)
            error = std::move(text);
    };
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" and an empty argument are shorter than 2 bytes, so they count as operands.
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            out.operands.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a == "-h" || a == "--help") {
            out.helpRequested = true;
            continue;
        }
        std::string_view word = a;
        std::optional<std::string> inlineValue;
        // Only long options split at "=": "-o=x" is looked up whole and reported as an unknown
        // option.
        if (word.starts_with("--")) {
            if (auto eq = word.find('='); eq != std::string_view::npos) {
                inlineValue = std::string(word.substr(eq + 1));
                word = word.substr(0, eq);
            }
        }
        auto known = std::find_if(knownOptions.begin(), knownOptions.end(), [word](const KnownOption& s) {
            return s.name == word || (!s.alias.empty() && s.alias == word);
        });
        if (known == knownOptions.end()) {
            fail("unknown option " + std::string(word));
            continue;
        }
        std::string value;
        if (known->takesValue) {
            if (inlineValue) {
                value = std::move(*inlineValue);
            } else if (i + 1 < args.size()) {
                // Takes the next argument whatever it looks like: with "-o -h", "-h" is the value
                // of -o and is not a help request.
                value = args[++i];
            } else {
                fail(std::string(word) + " needs a value");
                continue;
            }
            // The value was consumed before this check, so the repeated option's value is not read
            // as an operand or another option.
            if (out.has(known->name)) {
                fail(std::string(word) + " given more than once");
                continue;
            }
        } else if (inlineValue) {
            fail(std::string(word) + " takes no value");
            continue;
        } else if (out.has(known->name)) {
            continue; // a flag said twice means the same
        }
        // Flags are stored with an empty value.
        out.m_given.emplace_back(known->name, std::move(value));
    }
    if (out.helpRequested)
        return std::nullopt;
    return error;
}

} // namespace ocat::cli
