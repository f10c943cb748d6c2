// The console form of a line: control characters shown as escapes, a
// backslash doubled only where it would read as one, everything else as it
// is; and the console writes every line, and each line of a message, so.

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "EIBError.h"
#include "command_line/console.h"

namespace mdprune {
namespace {

// Reads a console form back, as README.md tells a reader to: \\ is a
// backslash, \r \n \t and \xHH are those bytes, any other backslash is
// itself. Gives "(not a console form)" for bytes that the form never holds.
std::string ReadBack(const std::string& shown) {
  std::string text;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(shown[i]);
    if (byte < 0x20 || byte == 0x7F) return "(not a console form)";
    if (byte != '\\' || i + 1 == shown.size()) {
      text += shown[i];
      continue;
    }
    const char next = shown[i + 1];
    if (next == '\\') {
      text += '\\';
      ++i;
    } else if (next == 'r' || next == 'n' || next == 't') {
      text += next == 'r' ? '\r' : next == 'n' ? '\n' : '\t';
      ++i;
    } else if (next == 'x' && i + 3 < shown.size()) {
      text += static_cast<char>(std::stoi(shown.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      text += '\\';
    }
  }
  return text;
}

TEST(ConsoleForm, ControlCharactersAreShownAndABackslashDoubledOnlyWhereItWouldRead) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"PLAIN_V (v)", "PLAIN_V (v)"},
      {"X\r\n   KEEP_ME (v)", "X\\r\\n   KEEP_ME (v)"},
      {"a\rb\nc\td", "a\\rb\\nc\\td"},
      {"esc\x1B[2K", "esc\\x1B[2K"},
      {std::string("nul\0", 4), "nul\\x00"},
      {"\x01\x1F\x7F", "\\x01\\x1F\\x7F"},
      // UTF-8 letters and every other byte from 0x80 stay as they are.
      {"\xD0\x92\xD0\xB8\xD0\xB4 \xC3\xA9 \x80\xFF", "\xD0\x92\xD0\xB8\xD0\xB4 \xC3\xA9 \x80\xFF"},
      // A backslash that reads as nothing else stays single.
      {"C:\\db\\base.fdb", "C:\\db\\base.fdb"},
      {"a\\", "a\\"},
      {"\\ ", "\\ "},
      {"\\\xD0\x92", "\\\xD0\x92"},
      // One that would read as an escape, or as half of a doubled one, is
      // doubled.
      {"dir\\new\\b", "dir\\\\new\\b"},
      {"\\r\\n\\t\\x1B", "\\\\r\\\\n\\\\t\\\\x1B"},
      {"\\\\", "\\\\\\"},
      {"\\\r", "\\\\\\r"},
      {"\\\x1B", "\\\\\\x1B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(ConsoleForm(c.text), c.shown);
    EXPECT_EQ(ReadBack(ConsoleForm(c.text)), c.text);
  }
}

// No two texts share a form: every text of up to three bytes drawn from
// those that matter reads back as itself.
TEST(ConsoleForm, EveryTextReadsBackAsItself) {
  const std::string alphabet = std::string("\\rnxt1B\r\n\t\x1B\x7F\xD0", 13) + '\0';
  std::vector<std::string> texts = {""};
  for (int length = 1; length <= 3; ++length) {
    std::vector<std::string> longer;
    for (const std::string& text : texts) {
      if (text.size() + 1 != static_cast<std::size_t>(length)) continue;
      for (char c : alphabet) longer.push_back(text + c);
    }
    texts.insert(texts.end(), longer.begin(), longer.end());
  }
  for (const std::string& text : texts) {
    EXPECT_EQ(ReadBack(ConsoleForm(text)), text) << ::testing::PrintToString(text);
  }
}

TEST(Console, EveryLineAndEachLineOfAMessageIsWrittenInItsConsoleForm) {
  std::ostringstream out;
  Console console(out);
  console.Line("X\r\n   KEEP_ME (v) (v)");
  // The server's lines, one of which echoes the name.
  console.Message(ibx::EIBError(
      std::vector<std::string>{"unsuccessful metadata update",
                               "DROP VIEW X\r\n   KEEP_ME (v) failed"},
      -607, 335544351, {335544351}));
  console.Message(MessageLinesError({"first\tline", "second"}));
  console.Message(std::runtime_error("one\nline"));
  EXPECT_TRUE(console.TryLine("last\x1B"));
  EXPECT_TRUE(console.TryLines({"a\rb", "c"}));
  EXPECT_EQ(out.str(),
            "X\\r\\n   KEEP_ME (v) (v)\r\n"
            "unsuccessful metadata update\r\nDROP VIEW X\\r\\n   KEEP_ME (v) failed\r\n"
            "first\\tline\r\nsecond\r\n"
            "one\\nline\r\n"
            "last\\x1B\r\n"
            "a\\rb\r\nc\r\n");
}

}  // namespace
}  // namespace mdprune
