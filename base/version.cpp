/*
 * Joins string literals at compile time; the returned pointer stays valid throughout.
 */
#include "base/version.h"

#include "talvo_build_version.h"

namespace talvo {

const char* build_version() { return TALVO_VERSION_NUMBER " (" TALVO_BUILD_COMMIT ")"; }

}  // namespace talvo
