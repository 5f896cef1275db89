#pragma once
namespace ardun {
// The one exit path: flushes standard output and error, then ends the process without
// running destructors, since worker threads may still be live.
[[noreturn]] void exit_process(int code);
}  // namespace ardun
