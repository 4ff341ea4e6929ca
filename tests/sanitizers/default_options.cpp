// Linked into every program of a checking build, so a test or child process
// started by hand stops at the first report just as under `make test`.
// Options in ASAN_OPTIONS, UBSAN_OPTIONS or TSAN_OPTIONS still win.

extern "C" {

const char* __asan_default_options() {
    return "halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1";
}

const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

const char* __tsan_default_options() { return "halt_on_error=1:second_deadlock_stack=1"; }
}
