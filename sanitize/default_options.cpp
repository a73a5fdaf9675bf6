// Built into every executable of the sanitizer build. The tests start the tool with a clean
// environment, so the options are compiled in rather than read from ASAN_OPTIONS; a finding
// ends the program with a status of its own (86) that no test expects from the tool.
#define TJ_SANITIZER_OPTIONS(name, text)                                       \
  extern "C" __attribute__((used, visibility("default"))) const char* name() { \
    return text;                                                               \
  }

TJ_SANITIZER_OPTIONS(__asan_default_options,
                     "detect_leaks=1:halt_on_error=1:exitcode=86:detect_stack_use_after_return=1")
TJ_SANITIZER_OPTIONS(__lsan_default_options, "exitcode=86")
TJ_SANITIZER_OPTIONS(__ubsan_default_options, "halt_on_error=1:print_stacktrace=1:exitcode=86")
