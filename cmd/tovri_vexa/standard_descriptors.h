// OpenClosedStandardDescriptors: standard input, output and error that are never a file of ours.
#pragma once

namespace tovri_vexa {

// OpenClosedStandardDescriptors opens /dev/null on each of the descriptors 0, 1 and 2 that is
// closed, so that no file the process opens later takes their place (a log file on descriptor 1
// would receive the standard-output lines). Call it first thing in main, before anything opens a
// file or starts a thread. Gives false when /dev/null cannot be opened.
bool OpenClosedStandardDescriptors();

}  // namespace tovri_vexa
