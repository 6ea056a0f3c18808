#include "shell/core.h"

#include "cpu/cpu_context.h"
#include "memory/memory_map.h"
#include "translator/translator.h"
#include "video/display.h"

void core_init()
{
    memory_init();
    core_reset();
    display_init();
    translator_init();
}
