// Linked into test programs that drive Mesa or libwayland: their drivers keep
// allocations past exit (the driver is unloaded first, so no suppression by
// name can match), which LeakSanitizer would report as leaks of ours.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
