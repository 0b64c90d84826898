// line_repair.cpp - tab expansion and backspace resolution for one line.
//
// Tabs are expanded first, measured where each stands after the ones before it.
// Then one leading backspace goes, and every other backspace is resolved from
// the left until the first remaining one stands at the start of the line.
#include "clean/clean.h"

#include "platform/characters.h"

namespace clean {

namespace {

using platform::BLANK;
using platform::BACKSPACE;
using platform::TAB;
constexpr char UNDERSCORE = '_';
constexpr std::size_t TAB_STOP = 8;

// Writes line, whose first tab is at tab, with its tabs expanded into work;
// false when it would grow too long.
bool expand_tabs(std::string_view line, std::size_t tab, std::string& work)
{
    work.clear();
    for (;; tab = line.find(TAB)) {
        work.append(line.substr(0, tab));
        if (tab == std::string_view::npos)
            return work.size() <= TEXT_LIMIT;
        const std::size_t blanks = TAB_STOP - work.size() % TAB_STOP;
        if (work.size() + blanks > TEXT_LIMIT)
            return false;
        work.append(blanks, BLANK);
        line.remove_prefix(tab + 1);
    }
}

// Resolves the backspaces of line, whose first backspace is at backspace, into
// work. The characters already in work never hold a backspace, so the backspace
// met next is always the first one left in the line, as if each had been
// removed in turn from the start.
void resolve_backspaces(std::string_view line, std::size_t backspace, std::string& work)
{
    work.clear();
    if (backspace == 0) {
        line.remove_prefix(1);
        backspace = line.find(BACKSPACE);
    }
    for (;; backspace = line.find(BACKSPACE)) {
        work.append(line.substr(0, backspace));
        if (backspace == std::string_view::npos)
            return;
        // A backspace that has come to stand first ends the repair, and it stays
        // together with everything after it.
        if (work.empty()) {
            work.append(line.substr(backspace));
            return;
        }
        line.remove_prefix(backspace + 1);
        if (work.back() == BLANK) {
            work.pop_back();
            continue;
        }
        if (!line.empty() && line.front() == UNDERSCORE) {
            line.remove_prefix(1);
            continue;
        }
        work.pop_back();
    }
}

}  // namespace

Repair repair_line(std::string& line, std::string& work)
{
    if (const std::size_t tab = line.find(TAB); tab != std::string::npos) {
        if (!expand_tabs(line, tab, work))
            return Repair::TooLong;
        line.swap(work);
    }
    if (const std::size_t backspace = line.find(BACKSPACE); backspace != std::string::npos) {
        resolve_backspaces(line, backspace, work);
        line.swap(work);
    }
    return Repair::Done;
}

}  // namespace clean
