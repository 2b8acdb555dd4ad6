/*
 * Reads the text in one pass with a single cursor, `at`, which three nested loops move over
 * records, fields and quoted characters. The line count follows the cursor over line ends, also
 * inside quotes, so an error names a line of the text and not a record. The first error ends the
 * pass and leaves no rows.
 */
#include "tools/trelm/csv_reader.h"

namespace trelm::tool {

bool ParseCsv(std::string_view text, std::vector<CsvRow>& rows, std::string& error) {
  rows.clear();
  // Left in, the mark would become part of the first field, and a quote after it would be refused.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::size_t line = 1;
  std::size_t at = 0;
  const auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(line) + ": " + what;
    rows.clear();
    return false;
  };
  // A line end at `at`: its length (CR LF is one line end), or 0.
  const auto lineEnd = [&](std::size_t k) -> std::size_t {
    if (k >= text.size()) return 0;
    if (text[k] == '\r') return k + 1 < text.size() && text[k + 1] == '\n' ? 2 : 1;
    return text[k] == '\n' ? 1 : 0;
  };
  while (at < text.size()) {
    // An empty line holds no record (a record of one empty field is written "").
    if (const std::size_t end = lineEnd(at)) {
      at += end;
      ++line;
      continue;
    }
    CsvRow row;
    for (;;) {
      std::string field;
      if (at < text.size() && text[at] == '"') {
        // An unclosed quote runs to the end of the text, so the error names the line where it
        // opened.
        const std::size_t opened = line;
        ++at;
        for (;;) {
          if (at >= text.size()) {
            line = opened;
            return fail("a quoted field is not closed");
          }
          if (text[at] == '"') {
            if (at + 1 < text.size() && text[at + 1] == '"') {
              field.push_back('"');
              at += 2;
              continue;
            }
            ++at;
            break;
          }
          if (const std::size_t end = lineEnd(at)) {
            // The line end is kept as written: CR LF stays two characters.
            field.append(text.substr(at, end));
            at += end;
            ++line;
            continue;
          }
          field.push_back(text[at++]);
        }
        if (at < text.size() && text[at] != ',' && !lineEnd(at))
          return fail("text after the closing quote of a field");
      } else {
        while (at < text.size() && text[at] != ',' && !lineEnd(at)) {
          if (text[at] == '"') return fail("a quote inside an unquoted field");
          field.push_back(text[at++]);
        }
      }
      row.push_back(std::move(field));
      if (at < text.size() && text[at] == ',') {
        // A comma promises another field, even at the end of the text: "a," gives two, the second
        // empty.
        ++at;
        continue;
      }
      break;
    }
    rows.push_back(std::move(row));
    if (const std::size_t end = lineEnd(at)) {
      at += end;
      ++line;
    }
  }
  return true;
}

}  // namespace trelm::tool
