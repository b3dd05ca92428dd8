/*
 * Wraps the POSIX file calls the program needs: existence checks, folder creation, whole-file
 * reads, replacing writes, running another program and a file accessed at offsets. Every path is
 * an AnsiString that NativePath converts to UTF-8 just before the OS call, and FromNativePath
 * converts results back. Failures that raise do so as EFileError with text from
 * SystemErrorMessage, while the Boolean checks report failure as false. TPositionalFile owns one
 * descriptor, closed by its destructor, and reads and writes with pread and pwrite, so callers
 * share no file position.
 */
#include "platform/files.h"

#include "platform/code_page.h"
#include "platform/exception.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kanvo {

std::string NativePath(const AnsiString& path) {
    return AnsiToUtf8(path);
}

AnsiString FromNativePath(const std::string& path) {
    return Utf8ToAnsi(path);
}

// readlink neither terminates the text nor signals truncation, so a result that fills the whole
// buffer may be cut off, and the buffer doubles until the result is shorter; a failure gives an
// empty string.
AnsiString ExecutablePath() {
    std::vector<char> buffer(PATH_MAX + 1);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return "";
        if (static_cast<size_t>(n) < buffer.size())
            return FromNativePath(std::string(buffer.data(), static_cast<size_t>(n)));
        buffer.resize(buffer.size() * 2);
    }
}

// argv points into args, which must outlive the call; the list ends with a null pointer, as execv
// requires.
void ReplaceProcess(const AnsiString& path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Pending stdio output would be lost when execv replaces the process image.
    std::fflush(nullptr);
    // execv uses the path as given, without a PATH search, and returns only on failure.
    execv(NativePath(path).c_str(), argv.data());
    throw EFileError(Format("Cannot run \"%s\". %s", {path, SystemErrorMessage(errno)}));
}

// stat follows symbolic links; anything that is not a folder, such as a device, counts as a file.
bool FileExists(const AnsiString& path) {
    struct stat st {};
    return stat(NativePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const AnsiString& path) {
    struct stat st {};
    return stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const AnsiString& path) {
    std::string native = NativePath(path);
    // Trailing slashes go, except for a lone "/" naming the root.
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    if (native.empty())
        return false;
    struct stat st {};
    // An existing path succeeds only when it is a folder.
    if (stat(native.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    size_t slash = native.rfind('/');
    // Creates the parent first; a slash at 0 means the parent is the root, and a name with no
    // slash is created in the current folder.
    if (slash != std::string::npos && slash > 0 &&
        !ForceDirectories(FromNativePath(native.substr(0, slash))))
        return false;
    // EEXIST covers a folder made elsewhere between stat and mkdir; mode 0777 is reduced by the
    // umask.
    return mkdir(native.c_str(), 0777) == 0 || errno == EEXIST;
}

bool DeleteFile(const AnsiString& path) {
    return unlink(NativePath(path).c_str()) == 0;
}

std::string ReadFileBytes(const AnsiString& path) {
    // fail always throws; its string return type only lets it stand in return statements.
    auto fail = [&](int error) -> std::string {
        throw EFileError(Format("Cannot open file \"%s\". %s", {path, SystemErrorMessage(error)}));
    };
    // O_CLOEXEC keeps the descriptor from passing into a program started by ReplaceProcess.
    int fd = open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    std::string bytes;
    struct stat st {};
    // Opening a folder for reading succeeds, so fstat rejects it with EISDIR.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        return fail(EISDIR);
    }
    // The size is only a hint; reading continues until read returns 0, so a file that grows or
    // reports no size is still read whole.
    if (st.st_size > 0)
        bytes.reserve(static_cast<size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0) {
            // A read interrupted by a signal is retried.
            if (errno == EINTR)
                continue;
            int error = errno;
            close(fd);
            return fail(error);
        }
        if (n == 0)
            break;
        bytes.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return bytes;
}

void WriteFileAtomically(const AnsiString& path, std::string_view bytes,
                         std::string_view failureMessage) {
    auto fail = [&]() {
        std::string_view message =
            failureMessage.empty() ? "Unable to write to %s" : failureMessage;
        throw EFileError(Format(message, {path}));
    };
    std::string native = NativePath(path);
    // The temporary file sits beside the target, so rename stays within one file system and
    // replaces the target in one step.
    std::string temp = native + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        fail();
    // Keep the permissions of an existing file, else the usual ones.
    struct stat st {};
    // mkstemp creates the file as 0600; the umask can only be read by setting it, so it is set to
    // 0 and restored at once.
    mode_t mode = stat(native.c_str(), &st) == 0 ? st.st_mode & 07777 : 0666 & ~[] {
        mode_t mask = umask(0);
        umask(mask);
        return mask;
    }();
    fchmod(fd, mode);
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            unlink(temp.c_str());
            fail();
        }
        written += static_cast<size_t>(n);
    }
    // fsync puts the data on disk before rename makes it visible under the target name; any
    // failure removes the temporary file and leaves the old contents.
    if (fsync(fd) != 0 || close(fd) != 0 || rename(temp.c_str(), native.c_str()) != 0) {
        unlink(temp.c_str());
        fail();
    }
}

bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

AnsiString TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return FromNativePath(folder);
}

std::unique_ptr<TPositionalFile> TPositionalFile::OpenForReading(const AnsiString& path) {
    // fail always throws, so the code after each call runs only on success.
    auto fail = [&](int error) {
        throw EFileError(Format("Cannot open file \"%s\". %s", {path, SystemErrorMessage(error)}));
    };
    int fd = open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(errno);
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        fail(EISDIR);
    }
    return std::unique_ptr<TPositionalFile>(new TPositionalFile(fd, path));
}

std::unique_ptr<TPositionalFile> TPositionalFile::CreateTemporary(const char* prefix) {
    AnsiString name = TempFolder() + kPathDelim + prefix;
    std::string pattern = NativePath(name + "XXXXXX");
    // mkostemp replaces XXXXXX with a unique name and opens the file with O_CLOEXEC.
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        throw EFileError(Format("Cannot open file \"%s\". %s", {name, SystemErrorMessage(errno)}));
    // The name goes at once; Path() still reports it for messages, though no file has it now.
    unlink(pattern.c_str());
    return std::unique_ptr<TPositionalFile>(new TPositionalFile(fd, FromNativePath(pattern)));
}

TPositionalFile::~TPositionalFile() {
    close(fd_);
}

// pread leaves the descriptor's file position alone, so calls at different offsets do not disturb
// each other; a short count means end of file.
size_t TPositionalFile::ReadAt(uint64_t offset, void* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = pread(fd_, static_cast<char*>(buffer) + done, count - done,
                          static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EFileError(
                Format("Cannot read file \"%s\". %s", {path_, SystemErrorMessage(errno)}));
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

void TPositionalFile::WriteAt(uint64_t offset, const void* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = pwrite(fd_, static_cast<const char*>(buffer) + done, count - done,
                           static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes sets no errno, so it is reported as ENOSPC.
        if (n <= 0)
            throw EFileError(Format("Unable to write to %s. %s",
                                    {path_, SystemErrorMessage(n < 0 ? errno : ENOSPC)}));
        done += static_cast<size_t>(n);
    }
}

} // namespace kanvo
