// screen_picture.h - a screen model as one value to compare: the text of every
// row and the cursor.
#pragma once

#include "report/report.h"

#include <map>
#include <string>
#include <vector>

namespace testing_support {

// The whole screen, one text per row, with the cursor as one more line.
[[nodiscard]] std::vector<std::string> picture(const report::Screen& screen);

// The picture of a screen of the size that shows texts on the given rows
// (counted from 1) and blanks elsewhere, with the cursor where it is given.
[[nodiscard]] std::vector<std::string> expected_picture(platform::WindowSize size,
                                                        const std::map<int, std::string>& texts, int cursor_row,
                                                        int cursor_column);

}  // namespace testing_support
