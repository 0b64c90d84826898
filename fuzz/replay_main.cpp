// replay_main.cpp - feeds every file of every target's corpus to that target, as an ordinary test.
//
// The corpora are kept in the repository, so every build checks the inputs
// that fuzzing found interesting, the faults it found among them. A target
// that disagrees with its plain form aborts, which fails the test.
#include "fuzz.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Target {
    const char* name;  // also the name of its corpus directory
    void (*entry)(const uint8_t* data, std::size_t size);
};

constexpr Target TARGETS[] = {
    {"line_reader", fuzz_line_reader},         {"translate_repair", fuzz_translate_repair},
    {"plain_line_run", fuzz_plain_line_run},   {"command_line", fuzz_command_line},
    {"append_position", fuzz_append_position}, {"field_template", fuzz_field_template},
    {"screen", fuzz_screen},                   {"utf8_repair", fuzz_utf8_repair},
    {"escape_repair", fuzz_escape_repair},
};

std::vector<uint8_t> contents_of(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Feeds the files of one corpus in name order; false when it has none.
bool replay(const Target& target, const std::filesystem::path& directory)
{
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        if (entry.is_regular_file())
            paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    for (const std::filesystem::path& path : paths) {
        fuzz::set_current_input(path.string());
        const std::vector<uint8_t> contents = contents_of(path);
        // Exactly as long as the input, as libFuzzer gives it, so that a
        // sanitized build catches a read past its end.
        const std::unique_ptr<uint8_t[]> bytes(new uint8_t[contents.size()]);
        std::copy(contents.begin(), contents.end(), bytes.get());
        target.entry(bytes.get(), contents.size());
    }
    std::printf("%-17s %5zu inputs\n", target.name, paths.size());
    return !paths.empty();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_replay CORPUS_DIRECTORY\n");
        return 2;
    }
    bool every_corpus_found = true;
    for (const Target& target : TARGETS) {
        if (replay(target, std::filesystem::path(argv[1]) / target.name))
            continue;
        std::fprintf(stderr, "no inputs in the corpus of %s\n", target.name);
        every_corpus_found = false;
    }
    return every_corpus_found ? 0 : 1;
}
