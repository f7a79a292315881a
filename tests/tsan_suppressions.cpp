// Built into the program by the ThreadSanitizer preset only, so that the suppression holds
// wherever and as whichever user the tests run the program.
//
// A console event ends the run on a thread of its own and closes the two files there, while
// the main flow may still be inside a read or write on one of them (a FIFO input it waits
// on, say). ThreadSanitizer sees the descriptor's close race with that call. It is harmless:
// the event has claimed the end first, so whatever the cut call returns goes to a failure
// report that waits for the end and writes nothing, and once the end is claimed the main
// flow hands no new file over, so nothing of the run is written through a reused number.
// Only a race whose innermost frame is the close call itself is passed over (the name of the
// intercepted call has a prefix, hence no anchor at its start).
extern "C" const char* __tsan_default_suppressions() { return "race_top:close$\n"; }
