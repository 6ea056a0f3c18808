#include "shell/run_end.h"

#include <vector>

namespace talvo {

namespace {
std::vector<void (*)()>& pending_work()
{
    static std::vector<void (*)()> work;
    return work;
}
}  // namespace

void add_run_end_work(void (*work)()) { pending_work().push_back(work); }

void run_end_work()
{
    // Taken out first, so that nothing can run twice.
    std::vector<void (*)()> work;
    work.swap(pending_work());
    for (auto item : work) {
        item();
    }
}

}  // namespace talvo
