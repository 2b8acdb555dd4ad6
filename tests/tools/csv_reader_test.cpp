// The CSV reader of trelm render --csv: quoting as RFC 4180 has it, the line ends of every
// platform, and the malformed inputs it refuses with the line where the fault is.
#include <gtest/gtest.h>

#include "tools/trelm/csv_reader.h"

namespace {

using trelm::tool::CsvRow;
using trelm::tool::ParseCsv;

// Runs ParseCsv over one table of texts it must accept and one of texts it must refuse. An
// accepted text is compared with its full list of rows, so a lost empty field or an extra record
// for a blank line fails the case. A refused text must give the exact message and leave no rows.
struct Good {
  const char* name;
  std::string text;
  std::vector<CsvRow> rows;
};

TEST(CsvReader, ReadsQuotedFieldsAndEveryLineEnd) {
  const Good cases[] = {
      {"plain", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
      {"no line end after the last record", "a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}},
      {"CR alone ends a record", "a\rb\r", {{"a"}, {"b"}}},
      {"empty fields", ",a,,\n", {{"", "a", "", ""}}},
      {"quoted comma and doubled quotes", "\"x,y\",\"say \"\"hi\"\"\"\n", {{"x,y", "say \"hi\""}}},
      {"line ends inside quotes are kept", "\"1\r\n2\",\"3\n4\"\n", {{"1\r\n2", "3\n4"}}},
      {"an empty quoted field is a record", "h\n\"\"\n", {{"h"}, {""}}},
      {"empty lines hold no record", "h\n\n\r\nv\n\n", {{"h"}, {"v"}}},
      {"byte order mark dropped", "\xEF\xBB\xBFid\nx\n", {{"id"}, {"x"}}},
      {"UTF-8 and spaces stand as they are", " Grüße , € \n", {{" Grüße ", " € "}}},
      {"nothing", "", {}},
  };
  for (const Good& c : cases) {
    std::vector<CsvRow> rows;
    std::string error;
    EXPECT_TRUE(ParseCsv(c.text, rows, error)) << c.name << ": " << error;
    EXPECT_EQ(rows, c.rows) << c.name;
  }
}

TEST(CsvReader, RefusesMalformedInputNamingTheLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"a,b\nx,\"open\n\nstill open", "line 2: a quoted field is not closed"},
      {"a\n\"q\"x,1\n", "line 2: text after the closing quote of a field"},
      {"a\n\"two\nlines\"\nb\"c\n", "line 4: a quote inside an unquoted field"},
  };
  for (const auto& [text, message] : cases) {
    // The row put in beforehand proves that a refusal empties the vector.
    std::vector<CsvRow> rows{{"left over"}};
    std::string error;
    EXPECT_FALSE(ParseCsv(text, rows, error)) << text;
    EXPECT_EQ(error, message) << text;
    EXPECT_TRUE(rows.empty()) << text;
  }
}

}  // namespace
