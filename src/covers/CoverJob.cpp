/*
 * Turns the arguments after "covers" into a CoverJob or an error message, and supplies the usage
 * text and the title fallbacks read from the job. parseCoverJob walks the arguments once. Each
 * option consumes the next argument as its value. Anything not starting with '-', a lone "-", and
 * everything after "--" is positional. A repeated option overwrites its earlier value. The
 * positional count and -o are checked only after the walk, so an unknown option or bad value is
 * reported before a missing file or output.
 */
#include "CoverJob.h"

#include <charconv>
#include <cmath>

namespace ocat {

const std::string_view kCoversUsage =
    "usage: ocat covers FILE.cdc -o OUT.pdf [options]\n\n"
    "Writes the front and back jewel-case inserts of the catalogue into one PDF,\n"
    "one landscape page each (front first), drawn as the print window prints\n"
    "them. OUT.pdf is replaced atomically.\n\n"
    "  -o OUT.pdf                     the PDF to write (required)\n"
    "  --paper a4|letter              (default a4)\n"
    "  --title TEXT                   title of both covers (default the description)\n"
    "  --front-title TEXT             title of the front cover\n"
    "  --back-title TEXT              title of the back cover\n"
    "  --front-text none|root|folders|files  front body text (default root)\n"
    "  --back-text none|root|folders|files   back body text (default none)\n"
    "  --justify top|bottom|center    spine titles (default center)\n"
    "  --body-font FAMILY             monospaced body font (default Courier New,\n"
    "                                 else the system's monospaced font)\n"
    "  --body-size POINTS             body font size, 1-500 (default 18)\n"
    "body texts: none, root (top-level folders with their sizes), folders (all\n"
    "folder names in columns), files (all file names in columns).\n";

std::string CoverJob::frontTitleOr(const std::string& description) const
{
    // A cover's own title wins over the common one: with --title A --front-title B the front shows
    // B while the back falls back to A.
    return frontTitle ? *frontTitle : title ? *title : description;
}

std::string CoverJob::backTitleOr(const std::string& description) const
{
    return backTitle ? *backTitle : title ? *title : description;
}

namespace {

std::optional<BodyTextMode> parseBodyText(std::string_view v)
{
    if (v == "none")
        return BodyTextMode::NoText;
    if (v == "root")
        return BodyTextMode::RootFolders;
    if (v == "folders")
        return BodyTextMode::AllFolders;
    if (v == "files")
        return BodyTextMode::AllFiles;
    return std::nullopt;
}

// Accepts only a string that is wholly a finite number from 1 to 500: "18pt" fails the end check
// and "0.5" fails the range.
std::optional<double> parsePoints(std::string_view v)
{
    double d = 0;
    // std::from_chars ignores the locale main() sets, so "12.5" is read with a dot in every
    // locale.
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
    if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(d) || d < 1 || d > 500)
        return std::nullopt;
    return d;
}

} // namespace

std::variant<CoverJob, std::string> parseCoverJob(const std::vector<std::string>& args)
{
    CoverJob job;
    std::vector<std::string> positional;
    std::optional<std::string> output;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An empty argument and "-" are positional, not options, so either counts toward the
        // single catalogue file.
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            positional.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        // Every known option takes exactly one value; a name missing from this list is rejected
        // before any value is looked at.
        static const std::string_view withValue[] = {
            "-o",           "--paper",      "--title",     "--front-title", "--back-title",
            "--front-text", "--back-text",  "--justify",   "--body-font",   "--body-size"};
        bool known = false;
        for (std::string_view n : withValue)
            known = known || a == n;
        if (!known)
            return "unknown option " + a;
        // An option given as the last argument, such as a trailing "-o", has no value and stops
        // the parse.
        if (i + 1 >= args.size())
            return a + " needs a value";
        // The value is taken as it stands even when it starts with '-': "--title --paper" sets the
        // title to "--paper".
        const std::string& v = args[++i];
        if (a == "-o") {
            output = v;
        } else if (a == "--paper") {
            if (v == "a4")
                job.paper = CoverJob::Paper::A4;
            else if (v == "letter")
                job.paper = CoverJob::Paper::Letter;
            else
                return "--paper takes a4 or letter";
        } else if (a == "--title") {
            job.title = v;
        } else if (a == "--front-title") {
            job.frontTitle = v;
        } else if (a == "--back-title") {
            job.backTitle = v;
        } else if (a == "--front-text" || a == "--back-text") {
            auto mode = parseBodyText(v);
            if (!mode)
                return a + " takes none, root, folders or files";
            (a == "--front-text" ? job.frontText : job.backText) = *mode;
        } else if (a == "--justify") {
            if (v == "top")
                job.justify = SpineJustify::Top;
            else if (v == "bottom")
                job.justify = SpineJustify::Bottom;
            else if (v == "center")
                job.justify = SpineJustify::Center;
            else
                return "--justify takes top, bottom or center";
        } else if (a == "--body-font") {
            // An empty family is refused because an empty bodyFont means the default monospaced
            // face.
            if (v.empty())
                return "--body-font needs a font family";
            job.bodyFont = v;
        } else if (a == "--body-size") {
            auto points = parsePoints(v);
            if (!points)
                return "--body-size takes a number of points from 1 to 500";
            job.bodySize = *points;
        }
    }
    // No file or several files are both errors; "--" lets a catalogue whose name starts with '-'
    // be given.
    if (positional.size() != 1)
        return "expects exactly one catalogue file";
    // "-o ''" is refused like a missing -o.
    if (!output || output->empty())
        return "needs -o OUT.pdf";
    job.catalogPath = positional[0];
    job.outputPath = *output;
    return job;
}

} // namespace ocat
