#pragma once
// Environment variables for tests, set so that both the C library's getenv and the platform's
// own environment calls (GetEnvironmentVariableW on Windows) see the change.

#include <string>

namespace hushwell::test {

// An empty value is a set but empty variable, not a removed one.
void set_environment_variable(const char* name, const std::string& value);
void remove_environment_variable(const char* name);

}  // namespace hushwell::test
