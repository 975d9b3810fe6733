// velmorin.exe's text on a console. Names are UTF-8 here (the manifest's code page), but the C
// runtime hands what it writes to a console through its own locale's code page, and a console
// shows every character only when given UTF-16. So a stream that is a console is moved onto a
// pipe whose other end a thread reads, handing each piece to the console with WriteConsoleW;
// lines end in CR LF there as in a file. Streams that are files or pipes are left alone.
#pragma once

namespace cli {

// Call once, early in main; later output to a console stream goes through the relay, which
// is drained when the process exits.
void RelayConsoleStreams();

// Whether stderr was a console before the relay took it.
bool StderrIsConsole();

}  // namespace cli
