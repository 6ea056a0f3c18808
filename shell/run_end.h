#pragma once
// The work done once when a run ends, whatever ended it (the run loop's stop, the block limit,
// key X, a loader error): dumps and the screenshot.
namespace talvo {

void add_run_end_work(void (*work)());
// Runs the work once, in the order it was added; later calls do nothing more.
void run_end_work();

}  // namespace talvo
