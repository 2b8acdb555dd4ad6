// Comma-separated values as RFC 4180 describes them: fields separated by commas, records by line
// ends (CR LF, LF or CR), a field in double quotes may hold commas, line ends and doubled quotes
// ("" for one "). A UTF-8 byte order mark at the start is dropped; an empty line holds no record
// (a record of one empty field is written ""), so a line end after the last record does not start
// another one. A quote inside an unquoted field, text after a closing
// quote and a quote left open are errors.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trelm::tool {

using CsvRow = std::vector<std::string>;

// The records of `text`; false with `error` ("line 3: ...") for malformed input.
bool ParseCsv(std::string_view text, std::vector<CsvRow>& rows, std::string& error);

}  // namespace trelm::tool
