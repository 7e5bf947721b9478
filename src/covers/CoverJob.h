#pragma once

#include "CoverLayout.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ocat {

// A request to write both covers of a catalogue as a PDF, from the command
// line. Parsed by ocat (which rejects bad arguments itself, without starting
// Qt) and again by the renderer it hands the same arguments to.
struct CoverJob {
    enum class Paper { A4, Letter };

    std::string catalogPath;
    std::string outputPath;
    Paper paper = Paper::A4;
    std::optional<std::string> title; // both covers; default the description
    std::optional<std::string> frontTitle;
    std::optional<std::string> backTitle;
    BodyTextMode frontText = BodyTextMode::RootFolders;
    BodyTextMode backText = BodyTextMode::NoText;
    SpineJustify justify = SpineJustify::Center;
    std::string bodyFont; // empty: the default monospaced face
    double bodySize = 18; // points

    // A cover's title: its own, else the common one, else the description.
    std::string frontTitleOr(const std::string& description) const;
    std::string backTitleOr(const std::string& description) const;
};

extern const std::string_view kCoversUsage;

// The arguments after "covers": the job, or the reason they are wrong.
std::variant<CoverJob, std::string> parseCoverJob(const std::vector<std::string>& args);

} // namespace ocat
