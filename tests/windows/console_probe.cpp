// A small Windows program the Linux driver runs under wine to see what the console writer and
// the command line do in a real process:
//   console_probe args ...   each argument after "args" as "[arg]" on a line of its own
//   console_probe split      "console=yes|no", then a Chinese line written in pieces cut
//                            inside characters
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "console/logger.h"
#include "console/windows_console.h"
#include "console/writer.h"

#include <windows.h>

int main(int argc, char** argv) {
  std::vector<std::string> args = tj::cli::commandLineArguments(argc, argv);
  std::string mode = args.size() > 1 ? args[1] : "";
  if (mode == "args") {
    std::string text;
    for (size_t i = 2; i < args.size(); ++i) text += "[" + args[i] + "]\n";
    tj::console::writePlain(text);
    return 0;
  }
  if (mode == "split") {
    bool console = tj::console::isConsole(GetStdHandle(STD_ERROR_HANDLE));
    tj::console::writePlain(console ? "console=yes\n" : "console=no\n");
    std::string line = "split:机电学院 文件上传成功！\n";
    size_t cut1 = line.find("机") + 1;
    size_t cut2 = line.find("学") + 2;
    tj::console::Writer& writer = tj::console::currentWriter();
    writer.write(line.substr(0, cut1));
    writer.write(line.substr(cut1, cut2 - cut1));
    writer.write(line.substr(cut2));
    return 0;
  }
  tj::console::writePlain("usage: console_probe args ... | split\n");
  return 2;
}
