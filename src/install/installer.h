// Installing and updating the screen saver, as decisions over an InstallPlatform: which question
// to ask, where to copy, what follows each result and what counts as installed. The Win32 calls
// sit in install_win32.cpp.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

class InstallPlatform {
public:
    // An absent variable is nothing; an empty one is an empty text.
    virtual std::optional<std::u16string> environment_variable(std::u16string_view name) = 0;
    // The process's temporary folder, as the debug log finds it; empty when there is none.
    virtual std::u16string temporary_folder() = 0;
    // The system folder (GetSystemDirectoryW), or nothing.
    virtual std::optional<std::u16string> system_folder() = 0;
    // The full path of the process's own executable, or nothing.
    virtual std::optional<std::u16string> running_file() = 0;
    // The bytes of the running program, read from a handle to its own image file that no other
    // program can write, rename or delete while this process lives; nothing when that file cannot
    // be found (renamed and replaced, say).
    virtual std::optional<std::string> running_image() = 0;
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
    // Writes `data` (NUL included) as a REG_SZ value under that key.
    virtual bool write_desktop_value(std::u16string_view name, std::u16string_view data) = 0;
    // SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, TRUE) with the change saved and broadcast.
    virtual void set_screen_saver_active() = 0;

    // Starts `file` elevated with `parameters` and waits for it without a time limit.
    virtual ElevatedRun run_elevated(std::u16string_view file, std::u16string_view parameters) = 0;
    // ShellExecuteW "open" of `file` with `parameters`; whether it started.
    virtual bool shell_open(std::u16string_view file, std::u16string_view parameters) = 0;
    // A message box through `ask`; the button chosen.
    virtual int ask(std::u16string_view text, uint32_t style) = 0;
    // A line of the debug log.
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
inline constexpr std::size_t desktop_value_buffer_units = 1024;

// The system folder (or C:\Windows\System32) \OrvessaNight.scr.
std::u16string system_target(InstallPlatform& platform);
// LOCALAPPDATA (or the temporary folder, when it is unset, empty or not a full path)
// \Programs\Orvessa Night\OrvessaNight.scr.
std::u16string user_target(InstallPlatform& platform);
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
// Puts the running program's bytes at `target`: written beside it under a new-copy name, checked,
// then renamed over it; a target in use is moved aside just before. A failure leaves the old copy
// at the target. Leftover old and new copies of the target that are no longer running go too.
bool install_file(InstallPlatform& platform, std::u16string_view target);
// Removes the old and new copies left beside `target` by earlier installs (best effort, logged),
// and puts an old copy back where a crash left no file at the target that SCRNSAVE.EXE names.
void remove_leftovers(InstallPlatform& platform, std::u16string_view target);
// Writes `text` (a NUL is added) as a REG_SZ value under "Control Panel\Desktop".
bool set_desktop_string(InstallPlatform& platform, std::u16string_view name, std::u16string_view text);
// Makes `installed` the user's screen saver and opens the settings page, or reports the failure.
// With `keep_other` (an update), a chosen screen saver that is not Orvessa Night stays chosen.
void choose_screen_saver(InstallPlatform& platform, std::u16string_view installed, bool keep_other = false);
// Whether SCRNSAVE.EXE names no screen saver or an Orvessa Night copy.
bool chosen_is_ours_or_none(InstallPlatform& platform);

InstallOffer offer_install(InstallPlatform& platform);
int install_system_worker(InstallPlatform& platform);
