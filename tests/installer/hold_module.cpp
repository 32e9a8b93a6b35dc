// Keeps a module loaded, as a running host keeps a plugin, while it runs a command line; exits
// with the command's exit code. For the installer's test: what Windows does to the files of a
// loaded module (no writing, no deleting) is what the installer must cope with.
//   usage: hushwell_hold_module MODULE "COMMAND LINE"
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: hushwell_hold_module MODULE \"COMMAND LINE\"\n", stderr);
    return 125;
  }
  HMODULE module = LoadLibraryW(argv[1]);
  if (!module) {
    std::fprintf(stderr, "cannot load %ls (error %lu)\n", argv[1], GetLastError());
    return 124;
  }
  std::wstring command_line = argv[2];  // CreateProcessW may write to it
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  DWORD exit_code = 123;
  if (CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    std::fprintf(stderr, "cannot run %ls (error %lu)\n", argv[2], GetLastError());
  }
  FreeLibrary(module);
  return static_cast<int>(exit_code);
}
