#pragma once

namespace pelnar {

// A file the run is writing under a temporary name, to be renamed into place
// once complete. While one is registered, SIGINT, SIGTERM and SIGHUP remove
// it before they end the process (signals the process ignores stay ignored),
// and so does the arithmetic-fault stop: an interrupted run leaves no
// half-written file behind.
void registerTemporaryFile(const char* path);
// Creates the file, which must not exist yet, for writing (mode 0666 less the
// umask) and registers it; the three signals are held meanwhile, so that none
// can come between the two. Gives the descriptor, or -1 with errno as open
// leaves it.
int createTemporaryFile(const char* path);
// The file is gone or has its final name: the signals get back their
// earlier dispositions.
void forgetTemporaryFile();
// Removes the registered file, if any. Safe in a signal handler.
void removeTemporaryFile();

}  // namespace pelnar
