/*
 * Runs a program through CreateProcessW and returns its exit code and both output streams. The
 * UTF-8 arguments are converted to UTF-16 and quoted into one command line, and the environment
 * changes are merged with this process's variables into one block. The output goes to two
 * temporary files, whose handles must be closed here before the files can be deleted.
 */
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <sstream>

#include "host_runner.h"

namespace hushwell::host::testing_support {

namespace {

std::wstring wide_of_utf8(const std::string& text) {
  // MultiByteToWideChar treats a length of zero as an error, so empty text is handled first.
  if (text.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// One argument as the C runtime's parser (CommandLineToArgvW's rules) gives it back: quoted
// when it holds blanks or quotes, backslashes doubled only before a quote.
void append_argument(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  // An empty argument is quoted too, or it would vanish from the line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n + 1, the last one escaping the quote: one backslash
    // and a quote are written as three backslashes and a quote.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // The closing quote follows, so a final backslash, as in a folder path, is doubled to keep it
  // from escaping that quote.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring upper_case(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
  return text;
}

// This process's environment with the changes applied, as CreateProcessW takes it: NAME=value
// strings sorted by name without regard to case, then an empty one. Names ignore case here.
std::wstring environment_block(const std::map<std::string, std::string>& changes) {
  // The upper-case key makes Path and PATH one variable, and the map's order gives the sorting the
  // block needs.
  std::map<std::wstring, std::wstring> variables;  // upper-case name -> "Name=value"
  wchar_t* inherited = GetEnvironmentStringsW();
  // The strings lie end to end, so length + 1 steps over each NUL, and an empty string ends the
  // list.
  for (const wchar_t* entry = inherited; entry && *entry; entry += std::wcslen(entry) + 1) {
    const std::wstring text = entry;
    // Entries such as "=C:=C:\\" (per-drive folders) start with '='; keep them whole.
    const std::size_t equals = text.find(L'=', 1);
    variables[upper_case(text.substr(0, equals))] = text;
  }
  FreeEnvironmentStringsW(inherited);
  for (const auto& [name, value] : changes) {
    const std::wstring wide_name = wide_of_utf8(name);
    if (value.empty())
      variables.erase(upper_case(wide_name));
    else
      variables[upper_case(wide_name)] = wide_name + L"=" + wide_of_utf8(value);
  }
  std::wstring block;
  for (const auto& [name, entry] : variables) block += entry + L'\0';
  block += L'\0';
  return block;
}

std::wstring temporary_file() {
  wchar_t folder[MAX_PATH + 1] = {};
  wchar_t path[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, folder);
  GetTempFileNameW(folder, L"hwr", 0, path);
  return path;
}

HANDLE inheritable_output(const std::wstring& path) {
  // TRUE marks the handle inheritable, without which the child could not write to it.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string slurp_and_remove(const std::wstring& path) {
  std::string text;
  {
    // The stream must be closed by the end of this scope, as Windows would not delete the file
    // while it is open.
    std::ifstream file(path.c_str(), std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    text = content.str();
  }
  DeleteFileW(path.c_str());
  // The C runtime writes text-mode newlines; the tests compare with '\n'.
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

}  // namespace

host_run run_program(const argument& program, const std::vector<argument>& arguments,
                     const std::map<std::string, std::string>& environment) {
  const std::wstring out_path = temporary_file();
  const std::wstring err_path = temporary_file();
  HANDLE out = inheritable_output(out_path);
  HANDLE err = inheritable_output(err_path);
  host_run run;
  if (out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
    const std::wstring wide_program = wide_of_utf8(program);
    std::wstring command_line;
    append_argument(command_line, wide_program);
    for (const auto& argument : arguments) append_argument(command_line, wide_of_utf8(argument));
    std::wstring block = environment_block(environment);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION child{};
    // CreateProcessW may write into the command line, so it gets a mutable buffer.
    if (CreateProcessW(wide_program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &child)) {
      // Without this wait the exit code could be STILL_ACTIVE, 259.
      WaitForSingleObject(child.hProcess, INFINITE);
      DWORD exit_code = 0;
      if (GetExitCodeProcess(child.hProcess, &exit_code))
        run.exit_code = static_cast<int>(exit_code);
      CloseHandle(child.hThread);
      CloseHandle(child.hProcess);
    }
  }
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
  // When the child could not be started, exit_code is still -1 here and both texts are empty.
  run.out = slurp_and_remove(out_path);
  run.err = slurp_and_remove(err_path);
  return run;
}

std::string current_process_id() {
  return std::to_string(GetCurrentProcessId());
}

}  // namespace hushwell::host::testing_support
