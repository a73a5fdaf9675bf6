// A small Windows program the Linux driver runs under wine to make a protected password for the
// wine account, as an operator would with PowerShell:
//   protect_secret <password>   prints "dpapi:<hex>" and a line end on standard output
// The password is taken from the UTF-16 command line, so it reaches CryptProtectData as the
// very characters PowerShell would hand it.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

#include "dpapi_protect.h"

int main() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr || count != 2) {
    std::fputs("usage: protect_secret <password>\n", stderr);
    return 2;
  }
  std::string value = tj::test::protectForThisAccount(std::wstring(args[1]));
  LocalFree(args);
  if (value.empty()) {
    std::fprintf(stderr, "CryptProtectData failed: %lu\n", GetLastError());
    return 1;
  }
  std::printf("%s\n", value.c_str());
  return 0;
}
