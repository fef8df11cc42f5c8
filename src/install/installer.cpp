#include "install/installer.h"

#include <vector>

#include "common/text.h"
#include "loader/runtime_search.h"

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

std::u16string user_target(InstallPlatform& platform) {
    auto base = platform.environment_variable(u"LOCALAPPDATA");
    // An empty or relative value would put the copy wherever the current folder is.
    if (!base || !is_full_path(*base)) base = platform.temporary_folder();
    return join_path(join_path(join_path(*base, u"Programs"), u"Orvessa Night"), file_name);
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
    for (const std::u16string& target : {system_target(platform), user_target(platform)}) {
        if (same_file(platform, *running, target) || same_content(platform, content, target)) return true;
    }
    return false;
}

void remove_leftovers(InstallPlatform& platform, std::u16string_view target) {
    const std::u16string_view folder = parent_folder(target);
    const std::u16string old_prefix = std::u16string(file_name_of(target)) + u".old-";
    const std::u16string new_prefix = std::u16string(file_name_of(target)) + u".new-";
    // A crash between moving a running copy aside and putting the new one in its place leaves no
    // file at the target: where SCRNSAVE.EXE names it, an old copy goes back.
    const auto chosen = chosen_screen_saver(platform);
    bool target_present = platform.is_regular_file(target) || !chosen || !names(platform, *chosen, target);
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

bool install_file(InstallPlatform& platform, std::u16string_view target) {
    const auto running = platform.running_file();
    if (!running) return false;
    if (same_file(platform, *running, target)) return true;
    // The bytes this process was started from, not whatever lies at its path by now.
    const auto image = platform.running_image();
    if (!image) {
        platform.log("install: the running program's own file was not found");
        return false;
    }
    platform.create_folders(parent_folder(target));
    remove_leftovers(platform, target);

    // The new file is whole and on the disk before the old one goes; the target name always
    // holds one complete copy.
    const std::u16string fresh = new_copy_name(target, platform.process_id());
    const auto written = platform.write_file(fresh, *image) ? platform.read_file(fresh) : std::nullopt;
    if (!written || *written != *image) {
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
    // The mark of a downloaded file; a copy that keeps it would warn on every start.
    platform.delete_file(std::u16string(target) + u":Zone.Identifier");
    return true;
}

bool set_desktop_string(InstallPlatform& platform, std::u16string_view name, std::u16string_view text) {
    std::u16string data(text);
    data += u'\0';
    return platform.write_desktop_value(name, data);
}

bool chosen_is_ours_or_none(InstallPlatform& platform) {
    const auto chosen = chosen_screen_saver(platform);
    if (!chosen || chosen->empty()) return true;
    return names(platform, *chosen, system_target(platform)) || names(platform, *chosen, user_target(platform)) ||
           equal_ignoring_ascii_case(file_name_of(*chosen), file_name);
}

void choose_screen_saver(InstallPlatform& platform, std::u16string_view installed, bool keep_other) {
    if (keep_other && !chosen_is_ours_or_none(platform)) {
        // An update: the user chose another screen saver and keeps it.
        open_settings(platform);
        return;
    }
    const bool chosen = set_desktop_string(platform, chosen_value, well_formed(installed));
    const bool active = chosen && set_desktop_string(platform, active_value, u"1");
    platform.set_screen_saver_active();
    if (active) {
        open_settings(platform);
    } else {
        platform.ask(choose_failed_text, ask_error_style);
    }
}

InstallOffer offer_install(InstallPlatform& platform) {
    if (already_installed(platform)) return InstallOffer::Run;
    const std::u16string system = system_target(platform);
    const std::u16string user = user_target(platform);
    const bool update = platform.is_regular_file(system) || platform.is_regular_file(user);
    if (platform.ask(update ? update_question_text : install_question_text, ask_question_style) != ask_answer_yes) {
        return InstallOffer::Run;
    }

    // Taking hold of the program's own file keeps it as it was started while the elevated copy
    // runs from it.
    const auto running = platform.running_file();
    if (running && platform.running_image()) {
        const ElevatedRun worker = platform.run_elevated(*running, u"/install-system");
        if (worker.started && worker.exit_code.value_or(1) == 0 && platform.is_regular_file(system)) {
            choose_screen_saver(platform, system, update);
            remove_leftovers(platform, user);
            // A per-user copy left by an earlier fallback would only confuse the settings page;
            // it goes once SCRNSAVE.EXE no longer names it.
            const auto chosen = chosen_screen_saver(platform);
            if (!chosen || !names(platform, *chosen, user)) platform.delete_file(user);
            return InstallOffer::Done;
        }
    }
    if (!install_file(platform, user)) {
        platform.ask(install_failed_text, ask_error_style);
        return InstallOffer::Done;
    }
    choose_screen_saver(platform, user, update);
    return InstallOffer::Done;
}

int install_system_worker(InstallPlatform& platform) { return install_file(platform, system_target(platform)) ? 0 : 1; }
