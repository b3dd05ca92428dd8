// File system services. Paths are AnsiString in the process code page, as the
// job builds them; they are converted to UTF-8 only when handed to the OS.
#pragma once

#include "platform/text_types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kanvo {

// The platform's path delimiter. The job's paths end folders with it.
constexpr char kPathDelim = '/';

// The path as the OS takes it (UTF-8).
std::string NativePath(const AnsiString& path);
AnsiString FromNativePath(const std::string& path);

// Full path of the running executable (from /proc/self/exe).
AnsiString ExecutablePath();

bool FileExists(const AnsiString& path);
bool DirectoryExists(const AnsiString& path);
// Creates the folder and any missing parents; false when it cannot.
bool ForceDirectories(const AnsiString& path);
bool DeleteFile(const AnsiString& path);

// Whole file contents, byte for byte. Raises EFileError
// "Cannot open file \"%s\". %s" (path, system reason) when the file cannot be
// opened or read.
std::string ReadFileBytes(const AnsiString& path);

// Writes the file through a temporary file in the same folder and a rename,
// so the old contents survive a failed write. Raises EFileError with
// `failureMessage` formatted with the path ("Unable to write to %s" when empty).
void WriteFileAtomically(const AnsiString& path, std::string_view bytes,
                         std::string_view failureMessage = {});

// Runs the program at `path` in place of this process with `args` (the
// program's own name first); returns only when it cannot, raising EFileError
// "Cannot run \"%s\". %s" (path, system reason).
void ReplaceProcess(const AnsiString& path, const std::vector<std::string>& args);

// True when standard error goes to a terminal (progress lines are shown).
bool StandardErrorIsTerminal();

// The folder for temporary files (TMPDIR or /tmp), without a trailing delimiter.
AnsiString TempFolder();

// An open file read and written at given offsets, without a shared file
// position; closed when destroyed. Failures raise EFileError.
class TPositionalFile {
public:
    // An existing file for reading; raises "Cannot open file \"%s\". %s" as
    // ReadFileBytes does.
    static std::unique_ptr<TPositionalFile> OpenForReading(const AnsiString& path);
    // A new file in TempFolder() whose name is removed at once: its space
    // returns to the system when it is closed, even after a crash.
    static std::unique_ptr<TPositionalFile> CreateTemporary(const char* prefix);
    ~TPositionalFile();
    TPositionalFile(const TPositionalFile&) = delete;
    TPositionalFile& operator=(const TPositionalFile&) = delete;

    // Up to `count` bytes from `offset`; fewer only at the end of the file.
    size_t ReadAt(uint64_t offset, void* buffer, size_t count);
    void WriteAt(uint64_t offset, const void* buffer, size_t count);
    const AnsiString& Path() const { return path_; }

private:
    TPositionalFile(int fd, AnsiString path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    AnsiString path_;
};

} // namespace kanvo
