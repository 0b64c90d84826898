// overwrite.cpp - what becomes of an output file that exists already.
#include "run/run.h"

#include "run/texts.h"

namespace run {

namespace {

// Asks until O, Q or N comes, and gives that letter. A redirected standard input
// that runs out ends the run as a Quit would.
char ask_about(Run& run, const std::string& name)
{
    for (;;) {
        run.console.print_line(std::string(texts::OUTPUT_FILE_NAMED) + name + std::string(texts::ALREADY_EXISTS));
        run.console.print_text(texts::OVERWRITE_OR_QUIT);
        run.console.bring_up_to_date();
        const std::optional<Key> key = run.keyboard.wait_key();
        if (!key)
            termination::end_run();
        run.console.print_line(key->text);
        const char answer = platform::capital_of(key->text.front());
        if (answer != '\0' && texts::ACCEPTED_LETTERS.find(answer) != std::string_view::npos)
            return answer;
    }
}

}  // namespace

void check_output_file(Run& run, const std::string& name)
{
    // Any entry of the name counts, also one the run cannot read or a link to
    // nothing: the output is then created anew in its place, never written through it.
    const platform::FileKind kind = platform::link_status_of(name).kind;
    if (kind == platform::FileKind::Missing || kind == platform::FileKind::Directory)
        return;
    switch (run.settings.overwrite) {
    case Overwrite::Refuse:
        run.console.print_line(texts::SPECIFY_OVERWRITE);
        termination::end_run();
    case Overwrite::Overwrite:
        files::delete_file(run.channels, name);
        return;
    case Overwrite::Ask:
        if (ask_about(run, name) != 'O')
            termination::end_run();
        files::delete_file(run.channels, name);
        return;
    }
}

}  // namespace run
