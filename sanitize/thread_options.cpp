// Built into every executable of the ThreadSanitizer build. The tests start the tool with a
// clean environment, so the options are compiled in rather than read from TSAN_OPTIONS: the
// first data race ends the program with a status of its own (86) that no test expects.
#ifdef TJ_SYMBOLIZER
#define TJ_SYMBOLIZER_OPTION ":external_symbolizer_path=" TJ_SYMBOLIZER
#else
#define TJ_SYMBOLIZER_OPTION ""
#endif

extern "C" __attribute__((used, visibility("default"))) const char* __tsan_default_options() {
  return "halt_on_error=1:exitcode=86:second_deadlock_stack=1" TJ_SYMBOLIZER_OPTION;
}
