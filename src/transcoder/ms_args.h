#pragma once
// Splits an option string into arguments the way the Microsoft C run-time
// splits a command line: white space separates arguments, double quotes group
// and are removed, and backslashes are literal unless they precede a double
// quote (2n backslashes and a quote give n backslashes and a grouping quote;
// 2n+1 give n backslashes and a literal quote). Inside a quoted run, a
// doubled quote gives one literal quote.

#include <string>
#include <string_view>
#include <vector>

namespace quorvane::transcoder {

std::vector<std::string> SplitCommandLine(std::string_view text);

}  // namespace quorvane::transcoder
