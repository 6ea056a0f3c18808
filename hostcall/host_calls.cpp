/*
 * Carries out the file, stream, clock and argument calls of an emulated program on the host. A
 * trap goes from semihosting_trap to the installed HostCalls, where serve takes the registers,
 * call picks the method, and its Answer goes back into the registers. Guest descriptors are
 * indexes, not host descriptors: 0 to 2 select from setup_.standard, higher ones from files_,
 * where -1 marks a free slot. Read, write and status check the descriptor and the whole guest
 * range before they touch the host, so a call refused there has no effect. Host errors pass
 * through guest_errno on their way out.
 */
#include "hostcall/host_calls.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>

#include "base/run_flags.h"
#include "cpu/cpu_context.h"
#include "hostcall/guest_buffers.h"
#include "hostcall/newlib_abi.h"
#include "platform/host_files.h"

namespace talvo {

namespace {

constexpr uint32_t SEMIHOSTING_TRAP = 34;
// Longest path the guest may name, its NUL aside.
constexpr uint32_t PATH_LIMIT = 4095;
// The most one read or write moves through the host at a time; a longer read returns short, as
// a read may, and a longer write goes on in further pieces.
constexpr uint32_t CHUNK = 64 * 1024;
// As a signed guest integer this is -1. The reason for the failure travels separately, in
// Answer::error.
constexpr uint32_t FAILED = 0xFFFFFFFF;

// The host's errno value in newlib's numbering; what newlib has no name for is an I/O error.
uint32_t guest_errno(int host)
{
    struct Pair {
        int host;
        uint32_t guest;
    };
    // Pairs are matched by symbolic name because the two numberings drift apart: on Linux ENOSYS
    // is 38 and ENOTEMPTY 39, while the guest expects 88 and 90.
    static constexpr Pair table[] = {
        {EPERM, newlib::err_EPERM},         {ENOENT, newlib::err_ENOENT},   {EINTR, newlib::err_EINTR},
        {EIO, newlib::err_EIO},             {ENXIO, newlib::err_ENXIO},     {EBADF, newlib::err_EBADF},
        {EAGAIN, newlib::err_EAGAIN},       {ENOMEM, newlib::err_ENOMEM},   {EACCES, newlib::err_EACCES},
        {EFAULT, newlib::err_EFAULT},       {EBUSY, newlib::err_EBUSY},     {EEXIST, newlib::err_EEXIST},
        {EXDEV, newlib::err_EXDEV},         {ENODEV, newlib::err_ENODEV},   {ENOTDIR, newlib::err_ENOTDIR},
        {EISDIR, newlib::err_EISDIR},       {EINVAL, newlib::err_EINVAL},   {ENFILE, newlib::err_ENFILE},
        {EMFILE, newlib::err_EMFILE},       {ENOTTY, newlib::err_ENOTTY},   {ETXTBSY, newlib::err_ETXTBSY},
        {EFBIG, newlib::err_EFBIG},         {ENOSPC, newlib::err_ENOSPC},   {ESPIPE, newlib::err_ESPIPE},
        {EROFS, newlib::err_EROFS},         {EMLINK, newlib::err_EMLINK},   {EPIPE, newlib::err_EPIPE},
        {ERANGE, newlib::err_ERANGE},       {ENOSYS, newlib::err_ENOSYS},   {ENOTEMPTY, newlib::err_ENOTEMPTY},
        {ENAMETOOLONG, newlib::err_ENAMETOOLONG}, {ELOOP, newlib::err_ELOOP}, {EOVERFLOW, newlib::err_EOVERFLOW},
    };
    for (const Pair& pair : table) {
        if (pair.host == host) {
            return pair.guest;
        }
    }
    return newlib::err_EIO;
}

// Writes byte by byte, low byte first, so the result does not depend on the host's byte order or
// on alignment. Bits above the low 16 are dropped: 0x12345 is stored as 45 23.
void store16(uint8_t* at, uint64_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// Two little-endian halves, low half first: 0x12345678 becomes 78 56 34 12. Bits above 32 are
// dropped.
void store32(uint8_t* at, uint64_t value)
{
    store16(at, value);
    store16(at + 2, value >> 16);
}

// Not owned. At most one object serves the trap at a time, and it must be taken out before it is
// destroyed, which the destructor sees to.
HostCalls* installed = nullptr;

// True means the trap has been served; false leaves it to be handled as an ordinary TRAPA.
bool semihosting_trap(uint32_t immediate)
{
    if (immediate != SEMIHOSTING_TRAP || installed == nullptr) {
        return false;
    }
    installed->serve();
    return true;
}

}  // namespace

// Slots must start at -1, since 0 is a valid host descriptor and the destructor would close it.
HostCalls::HostCalls(HostCallSetup setup) : setup_(std::move(setup)) { files_.fill(-1); }

// Closes what the guest left open and the root directory. The descriptors in setup_.standard are
// left open, as they are not this object's to close.
HostCalls::~HostCalls()
{
    for (const int fd : files_) {
        if (fd >= 0) {
            host_close(fd);
        }
    }
    if (setup_.root_directory >= 0) {
        host_close(setup_.root_directory);
    }
    // Without this the trap handler would go on using a destroyed object. If another object has
    // been installed since, its installation is left alone.
    if (installed == this) {
        install_host_calls(nullptr);
    }
}

// Replaces only argument 0, so arguments already given after it keep their indexes.
void HostCalls::name_boot_file(const std::string& path)
{
    if (setup_.arguments.empty()) {
        setup_.arguments.push_back(path);
    } else {
        setup_.arguments[0] = path;
    }
}

void HostCalls::serve()
{
    // All four registers are read whatever the call; a method that takes fewer arguments ignores
    // the rest. R0 and R1 are written only after the call is done.
    const Answer answer = call(cpu.r[4], cpu.r[5], cpu.r[6], cpu.r[7]);
    cpu.r[0] = answer.value;
    cpu.r[1] = answer.error;
}

HostCalls::Answer HostCalls::call(uint32_t number, uint32_t a, uint32_t b, uint32_t c)
{
    switch (number) {
    case newlib::sys_exit:
        // Pushes out buffered output before the end of the run is requested. The request returns
        // here, so the guest's status still lands in R0.
        std::fflush(stdout);
        request_guest_exit(static_cast<int>(a));
        return {a, 0};
    case newlib::sys_read: return read(a, b, c);
    case newlib::sys_write: return write(a, b, c);
    case newlib::sys_open: return open(a, b, c);
    case newlib::sys_close: return close(a);
    case newlib::sys_lseek: return seek(a, b, c);
    case newlib::sys_fstat: return status(a, b);
    case newlib::sys_isatty: return is_terminal(a);
    case newlib::sys_time: return {static_cast<uint32_t>(std::time(nullptr)), 0};
    case newlib::sys_argc: return {static_cast<uint32_t>(setup_.arguments.size()), 0};
    case newlib::sys_argnlen: return argument_length(a);
    case newlib::sys_argn: return argument(a, b);
    default: return {FAILED, newlib::err_ENOSYS};
    }
}

int HostCalls::file(uint32_t fd) const
{
    // Descriptor 3 is slot 0 and 66 is slot 63, the last one; 67 and above give -1, as does a slot
    // that is free.
    return fd >= 3 && fd - 3 < files_.size() ? files_[fd - 3] : -1;
}

int HostCalls::descriptor(uint32_t fd) const { return fd < 3 ? setup_.standard[fd] : file(fd); }

HostCalls::Answer HostCalls::read(uint32_t fd, uint32_t buffer, uint32_t length)
{
    // Standard output and error are not read from.
    const int host = fd == 0 ? setup_.standard[0] : file(fd);
    if (host < 0) {
        return {FAILED, newlib::err_EBADF};
    }
    // The full requested length is checked before the host read, because bytes taken from a pipe
    // or terminal could not be put back if the copy then failed.
    if (!guest_range_writable(buffer, length)) {
        return {FAILED, newlib::err_EFAULT};
    }
    // The size is capped so that a huge guest length cannot force a huge allocation. A request for
    // 200000 bytes returns at most 65536, and the guest asks again for the rest.
    std::vector<uint8_t> bytes(length < CHUNK ? length : CHUNK);
    const HostResult got = host_read(host, bytes.data(), bytes.size());
    if (got.value < 0) {
        return {FAILED, guest_errno(got.error)};
    }
    copy_to_guest(buffer, bytes.data(), static_cast<uint32_t>(got.value));
    return {static_cast<uint32_t>(got.value), 0};
}

HostCalls::Answer HostCalls::write(uint32_t fd, uint32_t buffer, uint32_t length)
{
    // Standard input is not written to.
    const int host = fd == 1 || fd == 2 ? setup_.standard[fd] : file(fd);
    if (host < 0) {
        return {FAILED, newlib::err_EBADF};
    }
    if (!guest_range_readable(buffer, length)) {
        return {FAILED, newlib::err_EFAULT};
    }
    // The test is on the host descriptor, so guest descriptor 2 also causes the flush if it is
    // directed to host descriptor 1.
    if (host == 1) {
        std::fflush(stdout);  // Talvo's own lines on standard output stay in order with the guest's
    }
    std::vector<uint8_t> bytes(length < CHUNK ? length : CHUNK);
    uint32_t written = 0;
    // A length of 150000 goes out as 65536, 65536 and 18928 bytes. The range was checked as a
    // whole above, so the address of a later piece cannot run outside it. A length of 0 skips the
    // loop and succeeds with 0.
    while (written < length) {
        const uint32_t piece = length - written < CHUNK ? length - written : CHUNK;
        copy_from_guest(buffer + written, bytes.data(), piece);
        const HostResult put = host_write(host, bytes.data(), piece);
        if (put.value < 0) {
            // Bytes already accepted by the host must be reported, or the guest would send them
            // again. The error is returned only when nothing was written.
            return written > 0 ? Answer{written, 0} : Answer{FAILED, guest_errno(put.error)};
        }
        written += static_cast<uint32_t>(put.value);
        // A short write ends the call with the count so far; the guest decides whether to go on.
        if (put.value < piece) {
            break;
        }
    }
    return {written, 0};
}

HostCalls::Answer HostCalls::open(uint32_t path, uint32_t flags, uint32_t mode)
{
    std::string name;
    switch (read_guest_string(path, PATH_LIMIT, &name)) {
    case GuestStringResult::ok: break;
    case GuestStringResult::fault: return {FAILED, newlib::err_EFAULT};
    case GuestStringResult::too_long: return {FAILED, newlib::err_ENAMETOOLONG};
    }
    if (setup_.root_directory < 0) {
        return {FAILED, newlib::err_EACCES};
    }
    // Both access bits set is no valid access mode. Unknown bits are refused rather than ignored,
    // while O_NOCTTY, O_BINARY, O_TEXT and O_CLOEXEC are accepted but not passed on to the
    // request.
    if ((flags & ~newlib::flag_O_KNOWN) != 0 || (flags & newlib::flag_O_ACCMODE) == newlib::flag_O_ACCMODE) {
        return {FAILED, newlib::err_EINVAL};
    }
    // Takes the lowest free slot, so with slots 0 and 2 in use the guest gets descriptor 4.
    // Searching before the host open means a full table cannot leave behind a created or truncated
    // file, or a host descriptor with no slot.
    int slot = 0;
    while (slot < MAX_OPEN_FILES && files_[slot] >= 0) {
        slot++;
    }
    if (slot == MAX_OPEN_FILES) {
        return {FAILED, newlib::err_EMFILE};
    }
    HostOpenRequest request;
    const uint32_t access = flags & newlib::flag_O_ACCMODE;
    request.access = access == newlib::flag_O_WRONLY ? HostOpenRequest::Access::write
                     : access == newlib::flag_O_RDWR ? HostOpenRequest::Access::read_write
                                                : HostOpenRequest::Access::read;
    request.append = (flags & newlib::flag_O_APPEND) != 0;
    request.create = (flags & newlib::flag_O_CREAT) != 0;
    request.truncate = (flags & newlib::flag_O_TRUNC) != 0;
    request.exclusive = (flags & newlib::flag_O_EXCL) != 0;
    request.sync = (flags & newlib::flag_O_SYNC) != 0;
    request.nonblocking = (flags & newlib::flag_O_NONBLOCK) != 0;
    request.no_follow = (flags & newlib::flag_O_NOFOLLOW) != 0;
    request.directory = (flags & newlib::flag_O_DIRECTORY) != 0;
    request.mode = mode;
    const HostResult opened = open_beneath(setup_.root_directory, name.c_str(), request);
    if (opened.value < 0) {
        return {FAILED, guest_errno(opened.error)};
    }
    files_[slot] = static_cast<int>(opened.value);
    return {static_cast<uint32_t>(slot + 3), 0};
}

HostCalls::Answer HostCalls::close(uint32_t fd)
{
    if (fd < 3) {
        return {0, 0};  // the standard streams stay Talvo's
    }
    const int host = file(fd);
    if (host < 0) {
        return {FAILED, newlib::err_EBADF};
    }
    // The slot is freed before the outcome is known, so a failed close is reported once and the
    // destructor does not close the same host descriptor again.
    files_[fd - 3] = -1;
    const HostResult closed = host_close(host);
    return closed.value < 0 ? Answer{FAILED, guest_errno(closed.error)} : Answer{0, 0};
}

HostCalls::Answer HostCalls::seek(uint32_t fd, uint32_t offset, uint32_t whence)
{
    const int host = descriptor(fd);
    if (host < 0) {
        return {FAILED, newlib::err_EBADF};
    }
    if (whence > 2) {
        return {FAILED, newlib::err_EINVAL};
    }
    // The offset is signed: 0xFFFFFFF0 moves 16 bytes back when whence is 1 or 2.
    const HostResult moved = host_seek(host, static_cast<int32_t>(offset), static_cast<int>(whence));
    if (moved.value < 0) {
        return {FAILED, guest_errno(moved.error)};
    }
    if (moved.value > INT32_MAX) {
        return {FAILED, newlib::err_EOVERFLOW};  // the guest's off_t has 32 bits
    }
    return {static_cast<uint32_t>(moved.value), 0};
}

HostCalls::Answer HostCalls::status(uint32_t fd, uint32_t buffer)
{
    const int host = descriptor(fd);
    if (host < 0) {
        return {FAILED, newlib::err_EBADF};
    }
    if (!guest_range_writable(buffer, newlib::stat_layout::size)) {
        return {FAILED, newlib::err_EFAULT};
    }
    HostFileStatus file_status{};
    const HostResult got = host_status(host, &file_status);
    if (got.value < 0) {
        return {FAILED, guest_errno(got.error)};
    }
    // A size above 2147483647 would read as negative in the guest's 32-bit field, so the call
    // fails instead of giving a wrong size.
    if (file_status.size > INT32_MAX) {
        return {FAILED, newlib::err_EOVERFLOW};
    }
    namespace layout = newlib::stat_layout;
    // Starting from zero gives the spare words a defined value, since the stores below do not
    // cover them.
    uint8_t out[layout::size] = {};
    store16(out + layout::device, file_status.device);
    store16(out + layout::inode, file_status.inode);
    store32(out + layout::mode, file_status.mode);
    store16(out + layout::links, file_status.links);
    store16(out + layout::uid, file_status.uid);
    store16(out + layout::gid, file_status.gid);
    store16(out + layout::rdev, file_status.rdev);
    store32(out + layout::file_size, file_status.size);
    store32(out + layout::access_time, static_cast<uint64_t>(file_status.access_time));
    store32(out + layout::modify_time, static_cast<uint64_t>(file_status.modify_time));
    store32(out + layout::change_time, static_cast<uint64_t>(file_status.change_time));
    store32(out + layout::block_size, file_status.block_size);
    store32(out + layout::blocks, file_status.blocks);
    copy_to_guest(buffer, out, sizeof out);
    return {0, 0};
}

HostCalls::Answer HostCalls::is_terminal(uint32_t fd)
{
    const int host = descriptor(fd);
    if (host < 0) {
        // Failure gives 0 here, not FAILED, because the value is itself the yes-or-no answer and a
        // nonzero one would read as a terminal.
        return {0, newlib::err_EBADF};
    }
    return host_is_terminal(host) ? Answer{1, 0} : Answer{0, newlib::err_ENOTTY};
}

HostCalls::Answer HostCalls::argument_length(uint32_t index)
{
    if (index >= setup_.arguments.size()) {
        return {FAILED, newlib::err_EINVAL};
    }
    // The NUL is not counted, so the guest needs one byte more than this for its buffer: "a.elf"
    // gives 5 here, and argument writes 6.
    return {static_cast<uint32_t>(setup_.arguments[index].size()), 0};
}

// The argument and its NUL; the count of bytes written.
HostCalls::Answer HostCalls::argument(uint32_t index, uint32_t buffer)
{
    if (index >= setup_.arguments.size()) {
        return {FAILED, newlib::err_EINVAL};
    }
    const std::string& text = setup_.arguments[index];
    const auto bytes = static_cast<uint32_t>(text.size() + 1);
    // No separate range check is needed, as the copy fails as a whole and leaves guest memory
    // unchanged.
    if (!copy_to_guest(buffer, text.c_str(), bytes)) {
        return {FAILED, newlib::err_EFAULT};
    }
    return {bytes, 0};
}

void serve_host_call(HostCalls& calls) { calls.serve(); }

// Replaces any object installed before. The caller keeps ownership, and pointer and handler are
// set together so that they agree.
void install_host_calls(HostCalls* calls)
{
    installed = calls;
    set_trap_handler(calls != nullptr ? &semihosting_trap : nullptr);
}

}  // namespace talvo
