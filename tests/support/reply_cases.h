// The replies a stream device reads from an input and what it leaves there, one table for every
// port the device runs over (a port in memory, POSIX descriptors, Windows pipes).
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// CR, LF and CR LF end a reply, a Backspace erases, an input that ends first is no confirmation; a
// reply takes its line end and nothing after it (the LF of a CR LF that is there already goes with
// the CR), and the rest stays for the input's next reader.
struct ReplyCase {
  const char* Input;
  std::vector<std::string> Lines;  // the replies of successive ReadLine calls
  bool ClosedAtEnd;
  const char* Rest;  // what the input's next reader gets after them
};

inline const std::vector<ReplyCase>& ReplyCases() {
  static const std::vector<ReplyCase> cases = {
      {"\n", {""}, false, ""},
      {"abc\r\ndef\r", {"abc", "def"}, false, ""},
      {"a\rb\nc\r\n", {"a", "b", "c"}, false, ""},
      {"\r\r\n", {"", ""}, false, ""},
      {"yes", {"yes"}, true, ""},
      {"", {""}, true, ""},
      {"ab\bc\n", {"ac"}, false, ""},
      {"\nafter", {""}, false, "after"},
      {"no\r\nafter\r\n", {"no"}, false, "after\r\n"},
      {"\rafter", {""}, false, "after"},
      {"\r\r\n", {""}, false, "\r\n"},
  };
  return cases;
}

}  // namespace testsupport
