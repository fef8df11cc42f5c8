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

}  // namespace

std::u16string system_target(InstallPlatform& platform) {
    const auto root = platform.environment_variable(u"SystemRoot");
    return join_path(join_path(root ? std::u16string_view(*root) : u"C:\\Windows", u"System32"), file_name);
}

std::u16string user_target(InstallPlatform& platform) {
    auto base = platform.environment_variable(u"LOCALAPPDATA");
    if (!base) base = platform.temporary_folder();
    return join_path(join_path(join_path(*base, u"Programs"), u"Orvessa Night"), file_name);
}

std::u16string old_copy_name(std::u16string_view target, uint32_t process_id) {
    // Both targets end in ".scr": appending turns that extension into "scr.old-<pid>".
    std::u16string name(target);
    name += u".old-";
    for (const char digit : std::to_string(process_id)) name += char16_t(digit);
    return name;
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

bool install_file(InstallPlatform& platform, std::u16string_view target) {
    const auto running = platform.running_file();
    if (!running) return false;
    if (same_file(platform, *running, target)) return true;
    platform.create_folders(parent_folder(target));
    if (!platform.copy_file(*running, target)) {
        // In use (the screen saver may be running from it): a running file can still be renamed.
        const std::u16string old_copy = old_copy_name(target, platform.process_id());
        if (!platform.move_file(target, old_copy)) return false;
        if (!platform.copy_file(*running, target)) {
            // Never leave the user without the screen saver they had.
            platform.move_file(old_copy, target);
            return false;
        }
        if (!platform.delete_file(old_copy)) platform.delete_at_restart(old_copy);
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

void choose_screen_saver(InstallPlatform& platform, std::u16string_view installed) {
    const bool chosen = set_desktop_string(platform, chosen_value, well_formed(installed));
    const bool active = chosen && set_desktop_string(platform, active_value, u"1");
    platform.set_screen_saver_active();
    if (active) {
        platform.shell_open(u"control.exe", u"desk.cpl,,@screensaver");
    } else {
        platform.ask(choose_failed_text, ask_error_style);
    }
}

InstallOffer offer_install(InstallPlatform& platform) {
    if (already_installed(platform)) return InstallOffer::Run;
    const std::u16string system = system_target(platform);
    const std::u16string user = user_target(platform);
    const bool installed_before = platform.is_regular_file(system) || platform.is_regular_file(user);
    if (platform.ask(installed_before ? update_question_text : install_question_text, ask_question_style) !=
        ask_answer_yes) {
        return InstallOffer::Run;
    }

    if (const auto running = platform.running_file()) {
        const ElevatedRun worker = platform.run_elevated(*running, u"/install-system");
        if (worker.started && worker.exit_code.value_or(1) == 0 && platform.is_regular_file(system)) {
            // A per-user copy left by an earlier fallback would only confuse the settings page.
            platform.delete_file(user);
            choose_screen_saver(platform, system);
            return InstallOffer::Done;
        }
    }
    if (!install_file(platform, user)) {
        platform.ask(install_failed_text, ask_error_style);
        return InstallOffer::Done;
    }
    choose_screen_saver(platform, user);
    return InstallOffer::Done;
}

int install_system_worker(InstallPlatform& platform) { return install_file(platform, system_target(platform)) ? 0 : 1; }
