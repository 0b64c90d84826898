#!/usr/bin/env python3
"""generate_width_table.py - writes src/clean/display_width_table.cpp from Unicode's data files.

The table says how many columns a character takes on a terminal, for the tab
stops of UTF-8 text. Every code point takes one column, except:

  two columns   East_Asian_Width W (wide) or F (fullwidth), from EastAsianWidth.txt,
                its @missing defaults included, so that reserved ideograph blocks
                are wide before their characters are assigned;
  no column     general category Mn (nonspacing marks) and Me (enclosing marks),
                which draw over the character before them;
                general category Cf (format characters: U+200B to U+200F, U+2060
                on, U+FEFF and the others), which draw nothing, except U+00AD SOFT
                HYPHEN, which terminals show as a hyphen, and the visible signs
                of Prepended_Concatenation_Mark in PropList.txt (U+0600 ARABIC
                NUMBER SIGN and its kind), which stand before the digits they span;
                Default_Ignorable_Code_Point, from DerivedCoreProperties.txt
                (variation selectors, tags, joiners), which draw nothing, except
                the letters (Lo) among them: the Hangul fillers U+115F, U+3164 and
                U+FFA0 stand for a whole jamo or syllable and keep their width;
                Hangul_Syllable_Type V and T, from HangulSyllableType.txt: the
                medial vowels and final consonants that join the leading
                consonant before them into one syllable of two columns.

No column wins over two (the wide combining marks U+302A to U+302D and U+3099,
U+309A join the character before them). Spacing marks (Mc) take a column of
their own, as their name says, and stay at one.

Usage: tools/generate_width_table.py [UNICODE_DATA_DIRECTORY] [OUTPUT_FILE]
       tools/generate_width_table.py --check [UNICODE_DATA_DIRECTORY]
The directory defaults to /usr/share/unicode (Debian: unicode-data), the output
to src/clean/display_width_table.cpp beside this script's repository. With
--check nothing is written: the exit status is 0 when the committed table is
what this script writes and the manual page names its Unicode version, 1 when
not, and 77 (skipped) when the data files are missing or are not the ones the
committed table names.
"""

import hashlib
import os
import re
import sys

DATA_FILES = [
    "UnicodeData.txt",
    "EastAsianWidth.txt",
    "DerivedCoreProperties.txt",
    "PropList.txt",
    "HangulSyllableType.txt",
]
CODE_POINT_COUNT = 0x110000
PLANE_SIZE = 0x10000
BLOCK_SIZE = 256
NO_BLOCKS = 0xFF


def read_lines(path):
    with open(path, encoding="utf-8") as file:
        return file.read().splitlines()


def parse_range(text):
    """The first and last code point of '0041' or '0041..005A'."""
    first, _, last = text.strip().partition("..")
    return int(first, 16), int(last or first, 16)


def property_lines(lines):
    """The (first, last, value) rows of a data file of the form 'RANGE ; VALUE # comment'."""
    for line in lines:
        data = line.split("#", 1)[0].strip()
        if not data:
            continue
        fields = [field.strip() for field in data.split(";")]
        first, last = parse_range(fields[0])
        yield first, last, fields[1]


def missing_lines(lines):
    """The (first, last, value) rows of the '# @missing:' defaults of a data file."""
    for line in lines:
        match = re.match(r"#\s*@missing:\s*([0-9A-Fa-f.]+)\s*;\s*(\w+)", line)
        if match:
            first, last = parse_range(match.group(1))
            yield first, last, match.group(2)


def unicode_version(lines, name):
    """The version in a file's first line, '# EastAsianWidth-15.0.0.txt'."""
    match = re.match(r"#\s*" + re.escape(name.removesuffix(".txt")) + r"-(\d+\.\d+\.\d+)\.txt", lines[0])
    if not match:
        sys.exit(f"{name}: no version in its first line")
    return match.group(1)


def general_categories(lines):
    """The general category of every code point UnicodeData.txt assigns, ranges included."""
    categories = {}
    range_start = None
    for line in lines:
        fields = line.split(";")
        code_point, name, category = int(fields[0], 16), fields[1], fields[2]
        if name.endswith(", First>"):
            range_start = code_point
            continue
        if name.endswith(", Last>"):
            for member in range(range_start, code_point + 1):
                categories[member] = category
            range_start = None
            continue
        categories[code_point] = category
    return categories


def widths_from(files):
    """The width of every code point, as a bytearray of 0, 1 and 2."""
    widths = bytearray([1]) * CODE_POINT_COUNT
    east_asian = files["EastAsianWidth.txt"]
    for first, last, value in list(missing_lines(east_asian)) + list(property_lines(east_asian)):
        for code_point in range(first, last + 1):
            widths[code_point] = 2 if value in ("W", "F") else 1
    visible_formats = {0x00AD}
    for first, last, value in property_lines(files["PropList.txt"]):
        if value == "Prepended_Concatenation_Mark":
            visible_formats.update(range(first, last + 1))
    categories = general_categories(files["UnicodeData.txt"])
    for code_point, category in categories.items():
        if category in ("Mn", "Me") or (category == "Cf" and code_point not in visible_formats):
            widths[code_point] = 0
    for first, last, value in property_lines(files["DerivedCoreProperties.txt"]):
        if value != "Default_Ignorable_Code_Point":
            continue
        for code_point in range(first, last + 1):
            if code_point not in visible_formats and categories.get(code_point) != "Lo":
                widths[code_point] = 0
    for first, last, value in property_lines(files["HangulSyllableType.txt"]):
        if value in ("V", "T"):
            for code_point in range(first, last + 1):
                widths[code_point] = 0
    return widths


def bitmap_levels(members):
    """The three levels of a set given as a list of booleans over every code point:
    a block list number for each plane, a leaf number for each block of a listed
    plane, and the leaves of 256 bits (32 bytes, lowest code point in the lowest
    bit of the first byte). Leaf 0 is empty; equal leaves and block lists are one."""
    leaves = [bytes(BLOCK_SIZE // 8)]
    leaf_numbers = {leaves[0]: 0}
    block_lists = []
    planes = []
    for plane in range(CODE_POINT_COUNT // PLANE_SIZE):
        block_list = []
        for block in range(PLANE_SIZE // BLOCK_SIZE):
            start = plane * PLANE_SIZE + block * BLOCK_SIZE
            leaf = bytearray(BLOCK_SIZE // 8)
            for offset in range(BLOCK_SIZE):
                if members[start + offset]:
                    leaf[offset // 8] |= 1 << (offset % 8)
            leaf = bytes(leaf)
            if leaf not in leaf_numbers:
                leaf_numbers[leaf] = len(leaves)
                leaves.append(leaf)
            block_list.append(leaf_numbers[leaf])
        if not any(block_list):
            planes.append(NO_BLOCKS)
            continue
        if block_list not in block_lists:
            block_lists.append(block_list)
        planes.append(block_lists.index(block_list))
    if len(leaves) > 256 or len(block_lists) >= NO_BLOCKS:
        sys.exit("the set has too many leaves or block lists for one byte each")
    return planes, block_lists, leaves


def rows_of(numbers, per_row, indent):
    """Numbers as lines of C++ initialisers."""
    items = [f"0x{number:02X}" for number in numbers]
    return [indent + ", ".join(items[i:i + per_row]) + "," for i in range(0, len(items), per_row)]


def set_definition(name, members):
    """The C++ lines of one CodePointSet named name."""
    planes, block_lists, leaves = bitmap_levels(members)
    lower = name.lower()
    lines = [f"constexpr uint8_t {name}_PLANES[17] = {{"]
    lines += rows_of(planes, 17, "    ")
    lines += ["};", f"constexpr uint8_t {name}_BLOCKS[{len(block_lists)}][256] = {{"]
    for block_list in block_lists:
        lines += ["    {"] + rows_of(block_list, 16, "        ") + ["    },"]
    lines += ["};", f"constexpr uint8_t {name}_LEAVES[{len(leaves)}][32] = {{"]
    for leaf in leaves:
        first, second = rows_of(leaf, 16, "")
        lines += ["    {" + first, "     " + second[:-1] + "},"]
    lines += ["};", ""]
    size = 17 + 256 * len(block_lists) + 32 * len(leaves)
    return lines, size, f"const CodePointSet {name}_CHARACTERS = {{{name}_PLANES, {name}_BLOCKS, {name}_LEAVES}};"


def generated_file(files, digests, version):
    """The whole text of display_width_table.cpp."""
    widths = widths_from(files)
    zero_lines, zero_size, zero_object = set_definition("ZERO_WIDTH", [width == 0 for width in widths])
    wide_lines, wide_size, wide_object = set_definition("DOUBLE_WIDTH", [width == 2 for width in widths])
    lines = [
        f"// display_width_table.cpp - the characters of no column and of two, Unicode {version}.",
        "//",
        "// Written by tools/generate_width_table.py from these files of the Unicode",
        f"// Character Database, version {version}:",
    ]
    lines += [f"//   {name} sha256 {digests[name]}" for name in DATA_FILES]
    lines += [
        "// Edit the generator, not this file; the rules for each width are written there.",
        f"// Each set is {zero_size} and {wide_size} bytes: a block list for each plane, a leaf",
        "// for each 256 code points of a listed plane, 256 bits a leaf.",
        '#include "clean/clean.h"',
        "",
        "#include <cstdint>",
        "",
        "namespace clean {",
        "",
        "namespace {",
        "",
    ]
    lines += zero_lines + wide_lines
    lines += [
        "}  // namespace",
        "",
        f'const std::string_view WIDTH_TABLE_UNICODE_VERSION = "{version}";',
        zero_object,
        wide_object,
        "",
        "}  // namespace clean",
    ]
    return "\n".join(lines) + "\n"


def read_data(directory):
    """The lines, checksums and common version of the data files in directory."""
    files = {}
    digests = {}
    versions = set()
    for name in DATA_FILES:
        path = os.path.join(directory, name)
        with open(path, "rb") as file:
            digests[name] = hashlib.sha256(file.read()).hexdigest()
        files[name] = read_lines(path)
        if name != "UnicodeData.txt":
            versions.add(unicode_version(files[name], name))
    if len(versions) != 1:
        sys.exit(f"the data files are of different versions: {sorted(versions)}")
    return files, digests, versions.pop()


def check(repository, directory):
    """The exit status of --check."""
    table_path = os.path.join(repository, "src", "clean", "display_width_table.cpp")
    with open(table_path, encoding="utf-8") as file:
        committed = file.read()
    try:
        files, digests, version = read_data(directory)
    except FileNotFoundError as error:
        print(f"SKIP: needs the Unicode data files (Debian: unicode-data): {error}")
        return 77
    if any(f"{name} sha256 {digests[name]}" not in committed for name in DATA_FILES):
        print(f"SKIP: the data files in {directory} are not the ones the committed table names")
        return 77
    if generated_file(files, digests, version) != committed:
        print(f"FAIL: {table_path} is not what the generator writes; run tools/generate_width_table.py")
        return 1
    with open(os.path.join(repository, "doc", "veldanox.1"), encoding="utf-8") as file:
        if f"Unicode Character Database, version {version}" not in file.read():
            print(f"FAIL: doc/veldanox.1 does not name the table's Unicode version {version}")
            return 1
    print(f"PASS: the table is the generator's output from Unicode {version}, and the manual page names it")
    return 0


def main():
    repository = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    arguments = sys.argv[1:]
    if arguments[:1] == ["--check"]:
        sys.exit(check(repository, arguments[1] if len(arguments) > 1 else "/usr/share/unicode"))
    directory = arguments[0] if arguments else "/usr/share/unicode"
    output = arguments[1] if len(arguments) > 1 else os.path.join(repository, "src", "clean", "display_width_table.cpp")
    files, digests, version = read_data(directory)
    with open(output, "w", encoding="utf-8") as file:
        file.write(generated_file(files, digests, version))


if __name__ == "__main__":
    main()
