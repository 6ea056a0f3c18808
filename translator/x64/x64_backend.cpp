// The x86-64 backend as the translator sees it: host code, written by the compiler that it keeps
// for the buffer, and linked by patching jumps.
#include <memory>

#include "translator/translation.h"
#include "translator/x64/compiler.h"
#include "translator/x64/links.h"

namespace talvo {

namespace {

class X64Backend final : public Backend {
public:
    CodeMemory memory() const override { return CodeMemory::host_code; }
    void translate(BlockRecord& record) override { x64_translate(buffer_, record); }
    void start_buffer() override { x64_start_buffer(buffer_); }
    void link(const ExitSite& exit, BlockHandle to) override { x64_link_exit(exit, to); }
    void unlink(const ExitSite& exit) override { x64_unlink_exit(exit); }
    void link_bail(uint32_t site, BlockHandle checked) override { x64_link_bail(site, checked); }
    void unlink_bail(uint32_t site) override { x64_unlink_bail(site); }

    X64BufferRecord buffer_;
};

}  // namespace

std::unique_ptr<Backend> make_x64_backend() { return std::make_unique<X64Backend>(); }

X64BufferCode& x64_shared_code(Backend& x64) { return static_cast<X64Backend&>(x64).buffer_.code; }

}  // namespace talvo
