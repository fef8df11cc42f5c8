// Installing and updating the screen saver, as decisions over an InstallPlatform: which question
// to ask, where to copy, what follows each result and what counts as installed. The Win32 calls
// sit in install_win32.cpp.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/file_identity.h"
#include "install/image_check.h"
#include "install/install.h"

// MessageBoxW styles and the answer that the offer uses.
inline constexpr uint32_t ask_question_style = 0x20 | 0x4;  // MB_ICONQUESTION | MB_YESNO
inline constexpr uint32_t ask_error_style = 0x10;           // MB_ICONERROR
inline constexpr uint32_t ask_information_style = 0x40;     // MB_ICONINFORMATION
inline constexpr int ask_answer_yes = 6;                    // IDYES

// What the elevated copy came to: whether it was started with a process to wait for, and then
// its exit code (nothing when the code could not be read).
struct ElevatedRun {
    bool started = false;
    std::optional<uint32_t> exit_code;
};

// A file opened for reading without write or delete sharing: while it stays open nobody can
// change, rename or delete it.
struct HeldFile {
    int handle = 0;  // the platform's own token for the open file
    FileIdentity identity;
    std::u16string final_path;  // as the system names the open file now
    std::string bytes;          // its whole content, read from that open file
};

// The outcome of the elevated worker, as its exit code.
enum class WorkerResult : uint32_t {
    Installed = 0,
    CopyFailed = 1,         // the system copy could not be written
    OwnFileNotFound = 2,    // no file with the program's identity could be held
    OwnFileDiffers = 3,     // the held file is not the bytes of this build
    OwnFileTrailing = 4,    // the held file has bytes after the build's that are no certificate table
    AnotherInstall = 5,     // another install holds the system-wide lock
    NotStamped = 6,         // the running build carries no digest of its file (the post-link step did not run)
    OwnFileBadTable = 7,    // the held file's certificate entry names a table that is not signatures
    OwnFileLargeTable = 8,  // the held file's certificate table is over certificate_table_limit
};

class InstallPlatform {
public:
    // An absent variable is nothing; an empty one is an empty text.
    virtual std::optional<std::u16string> environment_variable(std::u16string_view name) = 0;
    // The user's local application data folder (FOLDERID_LocalAppData), or nothing.
    virtual std::optional<std::u16string> local_app_data() = 0;
    // The system folder (GetSystemDirectoryW), or nothing.
    virtual std::optional<std::u16string> system_folder() = 0;
    // The full path of the process's own executable as it was started, or nothing.
    virtual std::optional<std::u16string> running_file() = 0;
    // The name the memory manager gives the file behind the loaded image, or nothing.
    virtual std::optional<std::u16string> mapped_image_name() = 0;
    // The identity of the file at `path` (opened without holding it), or nothing.
    virtual std::optional<FileIdentity> file_identity(std::u16string_view path) = 0;
    // Opens and reads `path` as a held file; nothing when it cannot be opened so or read whole.
    virtual std::optional<HeldFile> hold_file(std::u16string_view path) = 0;
    // Closes a held file that is not wanted.
    virtual void let_go(const HeldFile& file) = 0;
    // The digest and length that the post-link step wrote into the loaded program, or nothing.
    virtual std::optional<ProgramDigest> loaded_digest() = 0;
    // The file version this build carries in its version block.
    virtual uint64_t program_version() = 0;
    virtual uint32_t process_id() = 0;

    // The final path of an existing entry (links followed, short names expanded), or nothing.
    virtual std::optional<std::u16string> final_path(std::u16string_view path) = 0;
    // An existing regular file (links followed; a folder does not count).
    virtual bool is_regular_file(std::u16string_view path) = 0;
    // The whole content of a file, or nothing when it cannot be read.
    virtual std::optional<std::string> read_file(std::u16string_view path) = 0;
    // The names (without folder) of the files directly in `folder` whose names start with `prefix`.
    virtual std::vector<std::u16string> files_starting_with(std::u16string_view folder, std::u16string_view prefix) = 0;
    // Creates a folder with any missing parents; the result is not reported.
    virtual void create_folders(std::u16string_view path) = 0;
    // Removes a folder when it is empty; the result is not reported.
    virtual void remove_folder(std::u16string_view path) = 0;
    // Creates or empties `path`, writes `bytes` and flushes them to the disk.
    virtual bool write_file(std::u16string_view path, std::string_view bytes) = 0;
    // Renames `from` to `to` in one step, replacing an existing file of that name, written
    // through to the disk before it returns.
    virtual bool move_file(std::u16string_view from, std::u16string_view to) = 0;
    virtual bool delete_file(std::u16string_view path) = 0;
    // Marks a file for deletion at the next restart (needs administrator rights).
    virtual bool delete_at_restart(std::u16string_view path) = 0;

    // A REG_SZ value under HKEY_CURRENT_USER "Control Panel\Desktop", read into a buffer of
    // `buffer_units` UTF-16 units: the units written (byte count / 2, terminating NUL included),
    // or nothing when the read fails (missing, another type, longer than the buffer).
    virtual std::optional<std::u16string> read_desktop_value(std::u16string_view name, std::size_t buffer_units) = 0;
    // Whether a value of that name exists under the key, of any type and length.
    virtual bool desktop_value_exists(std::u16string_view name) = 0;
    // Writes `data` (NUL included) as a REG_SZ value under that key.
    virtual bool write_desktop_value(std::u16string_view name, std::u16string_view data) = 0;
    // Writes the key's values through to the disk (RegFlushKey).
    virtual void flush_desktop_values() = 0;
    // SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, TRUE) with the change saved and broadcast.
    virtual void set_screen_saver_active() = 0;

    // Takes the named lock that one install at a time holds until its process ends: the
    // session's (the first process) or the machine's (the elevated worker). False when another
    // process holds it.
    virtual bool take_install_lock(bool machine_wide) = 0;
    // Starts `file` elevated with `parameters` and waits for it without a time limit.
    virtual ElevatedRun run_elevated(std::u16string_view file, std::u16string_view parameters) = 0;
    // ShellExecuteW "open" of `file` with `parameters`; whether it started.
    virtual bool shell_open(std::u16string_view file, std::u16string_view parameters) = 0;
    // A message box through `ask`; the button chosen.
    virtual int ask(std::u16string_view text, uint32_t style) = 0;
    // A line of the debug log (nothing in the elevated worker).
    virtual void log(std::string_view text) = 0;

protected:
    ~InstallPlatform() = default;
};

inline constexpr std::u16string_view install_question_text =
    u"Use Orvessa Night as your screen saver?\n\nWindows will ask for permission to add it to the screen saver "
    u"list. Choose No to just watch it now.";
inline constexpr std::u16string_view update_question_text =
    u"Update Orvessa Night to this version?\n\nWindows will ask for permission. Choose No to just watch it now.";
inline constexpr std::u16string_view install_failed_text = u"Orvessa Night could not be installed.";
inline constexpr std::u16string_view choose_failed_text = u"Orvessa Night could not be chosen as the screen saver.";
inline constexpr std::u16string_view settings_failed_text =
    u"Orvessa Night is installed. Open Screen Saver settings to preview it.";
inline constexpr std::u16string_view downgrade_question_text =
    u"A newer Orvessa Night is installed. Replace it with this older version?";
inline constexpr std::u16string_view install_under_way_text =
    u"Orvessa Night is being installed already. Try again when that is done.";
inline constexpr std::size_t desktop_value_buffer_units = 1024;

// The system folder (or C:\Windows\System32) \OrvessaNight.scr.
std::u16string system_target(InstallPlatform& platform);
// The user's local application data folder \Programs\OrvessaNight\OrvessaNight.scr; nothing
// when the system names no such folder (never a folder below the temporary one).
std::optional<std::u16string> user_target(InstallPlatform& platform);
// Where earlier versions put the per-user copy: ...\Programs\Orvessa Night\OrvessaNight.scr.
std::optional<std::u16string> old_user_target(InstallPlatform& platform);
// The name a target is moved aside to: OrvessaNight.scr becomes OrvessaNight.scr.old-<pid>.
std::u16string old_copy_name(std::u16string_view target, uint32_t process_id);
// The name the new file is written under before it takes the target's place: OrvessaNight.scr.new-<pid>.
std::u16string new_copy_name(std::u16string_view target, uint32_t process_id);
// A full path: a drive letter, a colon and a backslash, or two backslashes.
bool is_full_path(std::u16string_view path);

// Whether two paths name the same existing file, by their final paths.
bool same_file(InstallPlatform& platform, std::u16string_view a, std::u16string_view b);
// Whether the running file is the chosen screen saver, an installed copy or identical to one.
bool already_installed(InstallPlatform& platform);
// The program's own file, by identity: the file with the identity that `image` names (taken
// through the mapped name), held, and its content the build's. Tried by its mapped name, then by
// the path it was started from. Nothing held on failure; the reason is the worker's code.
struct ProgramFile {
    std::optional<HeldFile> file;
    WorkerResult failure = WorkerResult::OwnFileNotFound;
};
ProgramFile hold_program_file(InstallPlatform& platform, const std::optional<FileIdentity>& image);
// The identity of the file behind the loaded image, through its mapped name.
std::optional<FileIdentity> image_identity(InstallPlatform& platform);
// The debug log's words for a failure to hold the program's own file.
std::string_view own_file_failure_text(WorkerResult failure);
// The words the first process logs for the elevated copy's exit code.
std::string worker_result_text(uint32_t exit_code);

// Puts the held program's bytes at `target`: written beside it under a new-copy name, read back
// and compared, then renamed over it; a target in use is moved aside just before. A failure
// leaves the old copy at the target. Leftover old and new copies that are no longer running go too.
bool install_file(InstallPlatform& platform, const HeldFile& program, std::u16string_view target);
// Removes the old and new copies left beside `target` by earlier installs (best effort, logged).
// With `put_back`, where a crash left no file at the target, an old copy goes back there first.
// It reads nothing but the target's folder, so that the elevated worker follows no path of the user's.
void remove_leftovers(InstallPlatform& platform, std::u16string_view target, bool put_back);
// Writes `text` (a NUL is added) as a REG_SZ value under "Control Panel\Desktop".
bool set_desktop_string(InstallPlatform& platform, std::u16string_view name, std::u16string_view text);
// Makes `installed` the user's screen saver and opens the settings page, or reports the failure.
// With `keep_other` (an update), a chosen screen saver that is not Orvessa Night stays chosen.
// The values are flushed to the disk before it returns.
void choose_screen_saver(InstallPlatform& platform, std::u16string_view installed, bool keep_other = false);
// Whether SCRNSAVE.EXE names no screen saver or an Orvessa Night copy; a value that cannot be
// read (another type, too long) names another screen saver.
bool chosen_is_ours_or_none(InstallPlatform& platform);

InstallOffer offer_install(InstallPlatform& platform);
WorkerResult install_system_worker(InstallPlatform& platform);
