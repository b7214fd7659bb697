#pragma once

namespace pelnar {

// A file the run is writing under a temporary name, to be renamed into place
// once complete. While one is registered, SIGINT, SIGTERM and SIGHUP remove
// it before they end the process (signals the process ignores stay ignored),
// and so does the arithmetic-fault stop: an interrupted run leaves no
// half-written file behind.
void registerTemporaryFile(const char* path);
// The file is gone or has its final name: the signals get back their
// earlier dispositions.
void forgetTemporaryFile();
// Removes the registered file, if any. Safe in a signal handler.
void removeTemporaryFile();

}  // namespace pelnar
