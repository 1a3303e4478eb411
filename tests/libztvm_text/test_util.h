// Helpers for the text tests: a fresh child process per case (the
// formatter's state is process-wide) and capture of a FILE* stream.
#pragma once

#include <stdio.h>

#include <functional>
#include <string>

namespace text_test {

// Run fn in a forked child and return the text it produced. A child that
// crashes or exits non-zero yields "<child status N>".
std::string in_child(const std::function<std::string()>& fn);

// Call fn with a memory stream and return what it wrote.
std::string capture(const std::function<void(FILE*)>& fn);

// Environment for a formatter child: LOCPATH at the test locales, every
// locale variable cleared, then LANG=lang (unset when null).
void use_lang(const char* lang);

}  // namespace text_test
