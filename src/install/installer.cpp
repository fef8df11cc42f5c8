#include "install/installer.h"

#include <vector>

#include "common/path.h"
#include "common/text.h"
#include "install/program_version.h"

namespace {

constexpr std::u16string_view file_name = u"OrvessaNight.scr";
constexpr std::u16string_view chosen_value = u"SCRNSAVE.EXE";
constexpr std::u16string_view active_value = u"ScreenSaveActive";

// Unpaired surrogates become U+FFFD, as for every text that comes from the system.
std::u16string well_formed(std::u16string_view text) { return utf8_to_utf16(utf16_to_utf8(text)); }

std::vector<std::u16string_view> components(std::u16string_view path) {
    std::vector<std::u16string_view> parts;
    for (;;) {
        const std::size_t slash = path.find(u'\\');
        parts.push_back(path.substr(0, slash));
        if (slash == std::u16string_view::npos) return parts;
        path.remove_prefix(slash + 1);
    }
}

std::u16string_view parent_folder(std::u16string_view path) {
    const std::size_t slash = path.rfind(u'\\');
    return slash == std::u16string_view::npos ? std::u16string_view() : path.substr(0, slash);
}

// The chosen screen saver's path, when the value can be trusted: a REG_SZ that fits the buffer.
std::optional<std::u16string> chosen_screen_saver(InstallPlatform& platform) {
    const auto units = platform.read_desktop_value(chosen_value, desktop_value_buffer_units);
    if (!units) return std::nullopt;
    // The units written end with the terminating NUL.
    const std::u16string_view text =
        units->size() < 1 ? std::u16string_view() : std::u16string_view(*units).substr(0, units->size() - 1);
    return well_formed(text);
}

bool same_content(InstallPlatform& platform, const std::optional<std::string>& running, std::u16string_view target) {
    if (!running || !platform.is_regular_file(target)) return false;
    const auto installed = platform.read_file(target);
    return installed && *installed == *running;
}

char16_t ascii_lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

bool equal_ignoring_ascii_case(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); i++) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// Whether a chosen path names `target`: the same file, or (the file may be missing) the same path.
bool names(InstallPlatform& platform, std::u16string_view chosen, std::u16string_view target) {
    return equal_ignoring_ascii_case(chosen, target) || same_file(platform, chosen, target);
}

std::u16string with_pid(std::u16string_view target, std::u16string_view suffix, uint32_t process_id) {
    // Both targets end in ".scr": appending turns that extension into "scr.old-<pid>".
    std::u16string name(target);
    name += suffix;
    for (const char digit : std::to_string(process_id)) name += char16_t(digit);
    return name;
}

std::u16string_view file_name_of(std::u16string_view path) {
    const std::size_t slash = path.rfind(u'\\');
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

void log_path(InstallPlatform& platform, std::string_view what, std::u16string_view path) {
    platform.log(std::string(what) + utf16_to_utf8(path));
}

void open_settings(InstallPlatform& platform) {
    const auto folder = platform.system_folder();
    const std::u16string control =
        join_path(folder && is_full_path(*folder) ? std::u16string_view(*folder) : u"C:\\Windows\\System32", u"control.exe");
    if (!platform.shell_open(control, u"desk.cpl,,@screensaver")) platform.ask(settings_failed_text, ask_information_style);
}

}  // namespace

bool is_full_path(std::u16string_view path) {
    if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\') return true;
    const char16_t drive = ascii_lower(path.empty() ? u'\0' : path[0]);
    return path.size() >= 3 && drive >= u'a' && drive <= u'z' && path[1] == u':' && path[2] == u'\\';
}

std::u16string system_target(InstallPlatform& platform) {
    const auto folder = platform.system_folder();
    return join_path(folder && is_full_path(*folder) ? std::u16string_view(*folder) : u"C:\\Windows\\System32", file_name);
}

namespace {

std::optional<std::u16string> per_user_target(std::optional<std::u16string> base, std::u16string_view folder) {
    // An empty or relative folder would put the copy wherever the current folder is.
    if (!base || !is_full_path(*base)) return std::nullopt;
    return join_path(join_path(join_path(*base, u"Programs"), folder), file_name);
}

// Where a copy counts as the user's own for the question only: below the LOCALAPPDATA that the
// environment names (a test gives its own there); nothing is ever installed by it.
std::optional<std::u16string> environment_user_target(InstallPlatform& platform) {
    return per_user_target(platform.environment_variable(u"LOCALAPPDATA"), u"OrvessaNight");
}

}  // namespace

std::optional<std::u16string> user_target(InstallPlatform& platform) {
    return per_user_target(platform.local_app_data(), u"OrvessaNight");
}

std::optional<std::u16string> old_user_target(InstallPlatform& platform) {
    return per_user_target(platform.local_app_data(), u"Orvessa Night");
}

std::u16string old_copy_name(std::u16string_view target, uint32_t process_id) {
    return with_pid(target, u".old-", process_id);
}

std::u16string new_copy_name(std::u16string_view target, uint32_t process_id) {
    return with_pid(target, u".new-", process_id);
}

bool same_file(InstallPlatform& platform, std::u16string_view a, std::u16string_view b) {
    const auto first = platform.final_path(a);
    if (!first) return false;
    const auto second = platform.final_path(b);
    if (!second) return false;
    return components(*first) == components(*second);
}

bool already_installed(InstallPlatform& platform) {
    const auto running = platform.running_file();
    if (!running) return false;
    if (const auto chosen = chosen_screen_saver(platform); chosen && same_file(platform, *running, *chosen)) {
        return true;
    }
    const auto content = platform.read_file(*running);
    std::vector<std::u16string> targets = {system_target(platform)};
    for (const auto& target : {user_target(platform), environment_user_target(platform)}) {
        if (target) targets.push_back(*target);
    }
    for (const std::u16string& target : targets) {
        if (same_file(platform, *running, target) || same_content(platform, content, target)) return true;
    }
    return false;
}

void remove_leftovers(InstallPlatform& platform, std::u16string_view target, bool put_back) {
    const std::u16string_view folder = parent_folder(target);
    const std::u16string old_prefix = std::u16string(file_name_of(target)) + u".old-";
    const std::u16string new_prefix = std::u16string(file_name_of(target)) + u".new-";
    // A crash between moving a running copy aside and renaming the new one into place leaves no
    // file at the target: an old copy goes back, so that a failure from here on still leaves one.
    bool target_present = !put_back || platform.is_regular_file(target);
    for (const std::u16string& name : platform.files_starting_with(folder, old_prefix)) {
        const std::u16string path = join_path(folder, name);
        if (!target_present && platform.move_file(path, target)) {
            target_present = true;
            log_path(platform, "install: old copy put back ", path);
            continue;
        }
        // An old copy that still runs stays until it ends; the next install tries again.
        if (!platform.delete_file(path)) log_path(platform, "install: old copy stays ", path);
    }
    for (const std::u16string& name : platform.files_starting_with(folder, new_prefix)) {
        const std::u16string path = join_path(folder, name);
        if (!platform.delete_file(path)) log_path(platform, "install: unfinished copy stays ", path);
    }
}

std::optional<FileIdentity> image_identity(InstallPlatform& platform) {
    const auto mapped = platform.mapped_image_name();
    return mapped ? platform.file_identity(*mapped) : std::nullopt;
}

ProgramFile hold_program_file(InstallPlatform& platform, const std::optional<FileIdentity>& image) {
    ProgramFile found;
    const auto expected = platform.loaded_digest();
    if (!expected) {
        found.failure = WorkerResult::NotStamped;
        return found;
    }
    if (!image) return found;
    // The mapped name follows the file where the system keeps it up to date; the start path may
    // by now name another file, which its identity tells.
    std::vector<std::u16string> candidates;
    for (const auto& path : {platform.mapped_image_name(), platform.running_file()}) {
        if (path) candidates.push_back(*path);
    }
    for (const std::u16string& path : candidates) {
        auto held = platform.hold_file(path);
        if (!held) continue;
        if (held->identity != *image) {
            platform.let_go(*held);
            continue;
        }
        switch (check_program_file(held->bytes, *expected)) {
            case FileCheck::Matches:
                found.file = std::move(held);
                return found;
            case FileCheck::Differs:
                found.failure = WorkerResult::OwnFileDiffers;
                break;
            case FileCheck::TrailingBytes:
                found.failure = WorkerResult::OwnFileTrailing;
                break;
            case FileCheck::MalformedCertificateTable:
                found.failure = WorkerResult::OwnFileBadTable;
                break;
            case FileCheck::OversizedCertificateTable:
                found.failure = WorkerResult::OwnFileLargeTable;
                break;
        }
        platform.let_go(*held);
        return found;
    }
    return found;
}

std::string_view own_file_failure_text(WorkerResult failure) {
    switch (failure) {
        case WorkerResult::OwnFileDiffers:
            return "install: the running program's own file differs from the program";
        case WorkerResult::OwnFileTrailing:
            return "install: the running program's own file has bytes after the program";
        case WorkerResult::OwnFileBadTable:
            return "install: the running program's own file has a certificate table that is no signature";
        case WorkerResult::OwnFileLargeTable:
            return "install: the running program's own file has a certificate table over 1 MiB";
        case WorkerResult::NotStamped:
            return "install: the running program was built without the digest of its own file";
        default:
            return "install: the running program's own file was not found";
    }
}

std::string worker_result_text(uint32_t exit_code) {
    switch (WorkerResult(exit_code)) {
        case WorkerResult::Installed:
            return "install: the elevated copy installed the system copy";
        case WorkerResult::CopyFailed:
            return "install: the elevated copy could not write the system copy";
        case WorkerResult::OwnFileNotFound:
            return "install: the elevated copy did not find its own file";
        case WorkerResult::OwnFileDiffers:
            return "install: the elevated copy's own file differs from the program";
        case WorkerResult::OwnFileTrailing:
            return "install: the elevated copy's own file has bytes after the program";
        case WorkerResult::AnotherInstall:
            return "install: the elevated copy found another install under way";
        case WorkerResult::NotStamped:
            return "install: the elevated copy was built without the digest of its own file";
        case WorkerResult::OwnFileBadTable:
            return "install: the elevated copy's own file has a certificate table that is no signature";
        case WorkerResult::OwnFileLargeTable:
            return "install: the elevated copy's own file has a certificate table over 1 MiB";
    }
    return "install: the elevated copy ended with code " + std::to_string(exit_code);
}

bool install_file(InstallPlatform& platform, const HeldFile& program, std::u16string_view target) {
    if (same_file(platform, program.final_path, target)) return true;
    const std::string& image = program.bytes;
    platform.create_folders(parent_folder(target));
    remove_leftovers(platform, target, true);

    // The new file is whole and on the disk before the old one goes; the target name always
    // holds one complete copy.
    const std::u16string fresh = new_copy_name(target, platform.process_id());
    const auto written = platform.write_file(fresh, image) ? platform.read_file(fresh) : std::nullopt;
    if (!written || *written != image) {
        platform.delete_file(fresh);
        return false;
    }
    if (!platform.move_file(fresh, target)) {
        // In use (the screen saver may be running from it): a running file can still be renamed.
        const std::u16string old_copy = old_copy_name(target, platform.process_id());
        if (!platform.move_file(target, old_copy)) {
            platform.delete_file(fresh);
            return false;
        }
        if (!platform.move_file(fresh, target)) {
            // Never leave the user without the screen saver they had.
            platform.move_file(old_copy, target);
            platform.delete_file(fresh);
            return false;
        }
        if (!platform.delete_file(old_copy) && !platform.delete_at_restart(old_copy)) {
            log_path(platform, "install: old copy stays ", old_copy);
        }
    }
    // No download mark to remove: the copy is a new file, a rename keeps the streams of the file
    // renamed (none), and the file it replaces goes with its own.
    return true;
}

bool set_desktop_string(InstallPlatform& platform, std::u16string_view name, std::u16string_view text) {
    std::u16string data(text);
    data += u'\0';
    return platform.write_desktop_value(name, data);
}

bool chosen_is_ours_or_none(InstallPlatform& platform) {
    const auto chosen = chosen_screen_saver(platform);
    // A value that cannot be read is some other program's choice: kept.
    if (!chosen) return !platform.desktop_value_exists(chosen_value);
    if (chosen->empty()) return true;
    if (names(platform, *chosen, system_target(platform))) return true;
    for (const auto& target : {user_target(platform), old_user_target(platform)}) {
        if (target && names(platform, *chosen, *target)) return true;
    }
    return equal_ignoring_ascii_case(file_name_of(*chosen), file_name);
}

void choose_screen_saver(InstallPlatform& platform, std::u16string_view installed, bool keep_other) {
    if (keep_other && !chosen_is_ours_or_none(platform)) {
        // An update: the user chose another screen saver and keeps it.
        open_settings(platform);
        return;
    }
    const bool chosen = set_desktop_string(platform, chosen_value, well_formed(installed));
    const bool active = chosen && set_desktop_string(platform, active_value, u"1");
    // On the disk before any copy that an older value named goes.
    platform.flush_desktop_values();
    // Only a choice that was written is turned on: never whatever screen saver was set before.
    if (chosen) platform.set_screen_saver_active();
    if (active) {
        open_settings(platform);
    } else {
        platform.ask(choose_failed_text, ask_error_style);
    }
}

namespace {

// Removes a per-user copy (with its leftovers and, when it is left empty, its folder) once
// SCRNSAVE.EXE no longer names it.
void drop_user_copy(InstallPlatform& platform, const std::optional<std::u16string>& copy, bool only_if_there = false) {
    if (!copy || (only_if_there && !platform.is_regular_file(*copy))) return;
    const auto chosen = chosen_screen_saver(platform);
    if (chosen && names(platform, *chosen, *copy)) return;
    if (!chosen && platform.desktop_value_exists(chosen_value)) return;  // unreadable: it may name it
    remove_leftovers(platform, *copy, false);
    platform.delete_file(*copy);
    platform.remove_folder(parent_folder(*copy));
}

// The highest version among the installed copies, or nothing.
std::optional<uint64_t> installed_version(InstallPlatform& platform, const std::vector<std::u16string>& copies) {
    std::optional<uint64_t> highest;
    for (const std::u16string& copy : copies) {
        if (!platform.is_regular_file(copy)) continue;
        const auto bytes = platform.read_file(copy);
        const auto version = bytes ? program_file_version(*bytes) : std::nullopt;
        if (version && (!highest || *version > *highest)) highest = version;
    }
    return highest;
}

}  // namespace

InstallOffer offer_install(InstallPlatform& platform) {
    if (already_installed(platform)) return InstallOffer::Run;
    // Which file is the program's is settled now, before anyone can swap it during the question.
    const auto identity = image_identity(platform);
    const std::u16string system = system_target(platform);
    const auto user = user_target(platform);
    const auto old_user = old_user_target(platform);
    std::vector<std::u16string> copies = {system};
    for (const auto& copy : {user, old_user}) {
        if (copy) copies.push_back(*copy);
    }
    bool update = false;
    for (const std::u16string& copy : copies) update = update || platform.is_regular_file(copy);
    const auto newest = update ? installed_version(platform, copies) : std::nullopt;
    const std::u16string_view question = !update                                       ? install_question_text
                                         : newest && *newest > platform.program_version() ? downgrade_question_text
                                                                                          : update_question_text;
    if (platform.ask(question, ask_question_style) != ask_answer_yes) return InstallOffer::Run;

    // One install at a time, from here to the end of the process.
    if (!platform.take_install_lock(false)) {
        platform.ask(install_under_way_text, ask_information_style);
        return InstallOffer::Done;
    }
    // From here the program's file is held: it can be neither changed nor renamed while the
    // elevated copy runs from it, and that copy is started by the held file's own name.
    const ProgramFile program = hold_program_file(platform, identity);
    if (!program.file) {
        platform.log(own_file_failure_text(program.failure));
        platform.ask(install_failed_text, ask_error_style);
        return InstallOffer::Done;
    }
    const ElevatedRun worker = platform.run_elevated(program.file->final_path, u"/install-system");
    if (!worker.started) {
        platform.log("install: the elevated copy did not start");
    } else if (!worker.exit_code) {
        platform.log("install: the elevated copy's exit code could not be read");
    } else {
        platform.log(worker_result_text(*worker.exit_code));
    }
    if (worker.started && worker.exit_code.value_or(1) == 0 && platform.is_regular_file(system)) {
        choose_screen_saver(platform, system, update);
        // Per-user copies left by an earlier fallback would only confuse the settings page.
        drop_user_copy(platform, user);
        drop_user_copy(platform, old_user, true);
        return InstallOffer::Done;
    }
    if (!user || !install_file(platform, *program.file, *user)) {
        platform.ask(install_failed_text, ask_error_style);
        return InstallOffer::Done;
    }
    choose_screen_saver(platform, *user, update);
    drop_user_copy(platform, old_user, true);
    return InstallOffer::Done;
}

WorkerResult install_system_worker(InstallPlatform& platform) {
    const auto identity = image_identity(platform);
    if (!platform.take_install_lock(true)) return WorkerResult::AnotherInstall;
    const ProgramFile program = hold_program_file(platform, identity);
    if (!program.file) return program.failure;
    return install_file(platform, *program.file, system_target(platform)) ? WorkerResult::Installed
                                                                           : WorkerResult::CopyFailed;
}
