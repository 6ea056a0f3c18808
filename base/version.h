#pragma once
// The version of this build, shared by talvo and the tools.

namespace talvo {

// The release number and the commit the build was made from, as `git describe` named it when
// the build was configured: "0.1.0 (commit v0.1.0-12-gabcdef123456)", or "(not built from a
// git checkout)".
const char* build_version();

}  // namespace talvo
