#include "environment.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstdlib>
#else
#include <stdlib.h>
#endif

namespace hushwell::test {

#if defined(_WIN32)
// The C runtime keeps its own copy for getenv, and _putenv_s removes a variable given "", so
// an empty value reaches only the Win32 environment.
void set_environment_variable(const char* name, const std::string& value) {
  _putenv_s(name, value.c_str());
  SetEnvironmentVariableA(name, value.c_str());
}
void remove_environment_variable(const char* name) {
  _putenv_s(name, "");
  SetEnvironmentVariableA(name, nullptr);
}
#else
void set_environment_variable(const char* name, const std::string& value) {
  setenv(name, value.c_str(), 1);
}
void remove_environment_variable(const char* name) {
  unsetenv(name);
}
#endif

}  // namespace hushwell::test
