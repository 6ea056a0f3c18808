/*
 * Brings the core up in order, guest memory first and translator last; when either of these two
 * reports failure, it returns an out-of-memory outcome without going further.
 */
#include "shell/core.h"

#include "cpu/cpu_context.h"
#include "memory/memory_map.h"
#include "translator/translator.h"
#include "video/display.h"

namespace talvo {

Outcome core_init()
{
    if (!memory_init()) {
        return Outcome::failure(EXIT_OUT_OF_MEMORY, "Error", "Not enough memory for guest storage");
    }
    core_reset();
    display_init();
    if (!translator_init()) {
        return Outcome::failure(EXIT_OUT_OF_MEMORY, "Error", "Not enough memory for translated code");
    }
    return Outcome::success();
}

}  // namespace talvo
